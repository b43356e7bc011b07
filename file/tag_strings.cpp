#include "file/tag_strings.h"

#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>

#include "platform/base/codepage.h"
#include "platform/base/utf.h"

namespace {

std::u16string AnsiBytesToUtf16(const TagLib::ByteVector& data) {
    std::string_view bytes(data.data(), data.size());
    bytes = bytes.substr(0, bytes.find('\0'));
    return vireola::MultiByteToU16(CP_THREAD_ACP, bytes);
}

TagLib::String FromUtf16(const std::u16string& text) {
    return TagLib::String(vireola::Utf16ToUtf8(text), TagLib::String::UTF8);
}

class CAnsiId3v1Text : public TagLib::ID3v1::StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override {
        return FromUtf16(AnsiBytesToUtf16(data)).stripWhiteSpace();
    }
    TagLib::ByteVector render(const TagLib::String& text) const override {
        std::string bytes = vireola::U16ToMultiByte(CP_THREAD_ACP, TagTextToWide(text));
        return TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
    }
};

class CAnsiId3v2Text : public TagLib::ID3v2::Latin1StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override {
        return FromUtf16(AnsiBytesToUtf16(data));
    }
};

// TagLib keeps plain pointers to the handlers: they are taken back before this module goes.
struct Handlers {
    Handlers() {
        TagLib::ID3v1::Tag::setStringHandler(&id3v1);
        TagLib::ID3v2::Tag::setLatin1StringHandler(&id3v2);
    }
    ~Handlers() {
        TagLib::ID3v1::Tag::setStringHandler(nullptr);
        TagLib::ID3v2::Tag::setLatin1StringHandler(nullptr);
    }
    CAnsiId3v1Text id3v1;
    CAnsiId3v2Text id3v2;
};

}  // namespace

void UseAnsiCodePageFor8BitTags() {
    static Handlers handlers;
}

std::u16string TagTextToWide(const TagLib::String& text) {
    // TagLib keeps its text as UTF-16 units, one per wchar_t.
    std::u16string units;
    units.reserve(text.size());
    for (wchar_t unit : text)
        units.push_back(static_cast<char16_t>(unit));
    return units;
}

TagLib::String WideToTagText(std::u16string_view text) {
    return FromUtf16(std::u16string(text));
}
