#include "addins/vxa_asf/asf_tags.h"

#include <cstring>

#include "platform/base/utf.h"

namespace {

struct NamePair {
    const char* common;
    const char16_t* asf;
};

const NamePair kNamePairs[] = {
    {"Title", u"Title"},
    {"Artist", u"Author"},
    {"Comment", u"Description"},
    {"Copyright", u"Copyright"},
    {"Album", u"WM/AlbumTitle"},
    {"Rating", u"Rating"},
    {"Date", u"WM/Year"},
    {"Composer", u"WM/Composer"},
    {"Lyrics", u"WM/Lyrics"},
    {"Tracknumber", u"WM/TrackNumber"},
    {"Copyright_URL", u"CopyrightURL"},
    {"ISRC", u"WM/ISRC"},
    {"Genre", u"WM/Genre"},
    {"AlbumArtist", u"WM/AlbumArtist"},
    {"Subtitle", u"WM/SubTitle"},
    {"replaygain_track_gain", u"replaygain_track_gain"},
    {"replaygain_track_peak", u"replaygain_track_peak"},
    {"replaygain_album_gain", u"replaygain_album_gain"},
    {"replaygain_album_peak", u"replaygain_album_peak"},
};

DWORD Le32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// A UTF-16 text ending with its zero character at `at`; false when the value ends before the zero.
bool ZeroEndedText(const std::vector<BYTE>& value, size_t* at, std::u16string* text) {
    *text = AsfText(value.data() + *at, value.size() - *at);
    const size_t zero = *at + text->size() * 2;
    if (zero + 2 > value.size())
        return false;
    *at = zero + 2;
    return true;
}

}  // namespace

void AsfPicture::Refresh() {
    record.cbSize = sizeof(SoundPicture);
    record.mimeType = mimeType.data();
    record.description = description.data();
    record.dataLength = static_cast<DWORD>(data.size());
    record.data = data.data();
    record.pictureType = type;
}

bool ParseAsfPicture(const std::vector<BYTE>& value, AsfPicture* picture) {
    if (value.size() < 5)
        return false;
    const DWORD length = Le32(value.data() + 1);
    size_t at = 5;
    if (!ZeroEndedText(value, &at, &picture->mimeType) || !ZeroEndedText(value, &at, &picture->description) ||
        value.size() - at != length || length > kAsfMaxPictureSize)
        return false;
    picture->type = value[0];
    picture->data.assign(value.begin() + static_cast<ptrdiff_t>(at), value.end());
    picture->Refresh();
    return true;
}

bool SameAsciiName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x += 32;
        if (y >= u'A' && y <= u'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

const char* CommonTagName(std::u16string_view asfName) {
    for (const NamePair& pair : kNamePairs)
        if (SameAsciiName(asfName, pair.asf))
            return pair.common;
    return nullptr;
}

const char16_t* AsfTagName(std::string_view commonName) {
    for (const NamePair& pair : kNamePairs)
        if (CTagProperties::NamesEqual(commonName, pair.common))
            return pair.asf;
    return nullptr;
}

bool FillAsfTags(const CAsfContext& asf, CTagProperties* tags,
                 std::vector<std::unique_ptr<AsfPicture>>* pictures) {
    static const char* const kContentNames[5] = {"Title", "Artist", "Copyright", "Comment", "Rating"};
    for (int i = 0; i < 5; ++i)
        if (!asf.ContentDescription()[i].empty())
            tags->Append(kContentNames[i], asf.ContentDescription()[i]);

    bool variable = false;
    for (const AsfDescriptor& d : asf.Descriptors()) {
        if (d.type == 0) {
            const char* common = CommonTagName(d.name);
            // Text values may lack their zero character; they end with their stated length.
            const std::u16string text = AsfText(d.value.data(), d.value.size());
            const std::string name = common ? std::string(common) : vireola::Utf16ToUtf8(d.name);
            if (!name.empty())
                tags->Append(name, text);
        } else if (d.type == 3 && d.value.size() >= 4 && SameAsciiName(d.name, u"WM/TrackNumber")) {
            tags->Append("Tracknumber", vireola::Utf8ToUtf16(std::to_string(Le32(d.value.data()))));
        } else if (d.type == 2 && SameAsciiName(d.name, u"IsVBR")) {
            variable = false;
            for (BYTE b : d.value)
                variable = variable || b != 0;
        } else if (d.type == 1 && d.name == u"WM/Picture" && pictures->empty()) {
            auto picture = std::make_unique<AsfPicture>();
            if (ParseAsfPicture(d.value, picture.get()))
                pictures->push_back(std::move(picture));
        }
    }
    return variable;
}
