// The tags and the picture of an ASF file: read from its Content Description Object and Extended
// Content Description Object into the lists the reader hands out through ISoundContent and
// ISoundPictures.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "addins/vxa_asf/asf_context.h"
#include "addins/vxa_asf/sound_pictures.h"
#include "playback/tag_properties.h"

// Largest picture data, and the most pictures a file keeps.
constexpr DWORD kAsfMaxPictureSize = 60000;
constexpr LONG kAsfMaxPictures = 1;

// A picture with its own copies of text and data; `record` points into them.
struct AsfPicture {
    std::u16string mimeType;
    std::u16string description;
    std::vector<BYTE> data;
    DWORD type = 3;
    SoundPicture record{};
    // Points the record at the current copies.
    void Refresh();
};

// Decodes a "WM/Picture" value: type byte, data length, MIME type and description (UTF-16 with
// their zero characters), data. False when the parts do not add up to the value or the data is
// larger than kAsfMaxPictureSize.
bool ParseAsfPicture(const std::vector<BYTE>& value, AsfPicture* picture);

// Whether two descriptor names are the same without ASCII case.
bool SameAsciiName(std::u16string_view a, std::u16string_view b);

// The common tag name of an ASF descriptor name (compared without ASCII case), or null.
const char* CommonTagName(std::u16string_view asfName);

// The ASF descriptor name of a common tag name (compared without ASCII case), or null.
const char16_t* AsfTagName(std::string_view commonName);

// Fills the lists from the context's description objects (a tag of an empty name is left out). Returns
// whether the file says its bit rate varies ("IsVBR").
bool FillAsfTags(const CAsfContext& asf, CTagProperties* tags,
                 std::vector<std::unique_ptr<AsfPicture>>* pictures);
