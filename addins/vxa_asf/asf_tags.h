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

// Largest picture data, and the most pictures a file keeps.
constexpr DWORD kAsfMaxPictureSize = 60000;
constexpr LONG kAsfMaxPictures = 1;

struct AsfTag {
    std::string name;  // UTF-8
    std::u16string value;
};

// An ordered list of named values. Look-ups run from the end, so the last entry of a name wins;
// names compare character by character ignoring the 0x20 bit (ASCII letters without case).
class CAsfTagList {
public:
    size_t Count() const { return m_tags.size(); }
    const AsfTag& At(size_t index) const { return m_tags[index]; }
    const AsfTag* Find(std::string_view name) const;
    // Appends; an empty name is never stored.
    void Add(std::string name, std::u16string value);
    // Replaces the value of the last entry of that name, or appends.
    void Set(std::string_view name, std::u16string value);

private:
    std::vector<AsfTag> m_tags;
};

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

// The common tag name of an ASF descriptor name (compared without ASCII case), or null.
const char* CommonTagName(std::u16string_view asfName);

// Fills the lists from the context's description objects. Returns whether the file says its bit
// rate varies ("IsVBR").
bool FillAsfTags(const CAsfContext& asf, CAsfTagList* tags,
                 std::vector<std::unique_ptr<AsfPicture>>* pictures);
