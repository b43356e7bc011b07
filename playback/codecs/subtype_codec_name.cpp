/*
 * Names a subtype by comparing all of its GUID except the first field with two known tails, then
 * looking that first field up in the table of the matching family. An unlisted value inside a
 * family is a failure, whereas a GUID outside both families is spelled out and so still gets a
 * name.
 */
#include "playback/codecs/subtype_codec_name.h"

#include <string>

#include "platform/base/mmreg.h"
#include "playback/codecs/com_object.h"

namespace {

struct TagName {
    DWORD tag;
    const char16_t* name;
};

// Several tags may share one name, but a tag should stand here once, since the lookup stops at its
// first match. Tags 0x160 to 0x163 would have no effect here: their names are put together before
// this table is consulted.
const TagName kTagNames[] = {
    {0x0001, u"PCM|PCM Audio"},
    {0x0002, u"ADPCM|ADPCM Audio"},
    {0x0011, u"ADPCM|Intel ADPCM"},
    {0x0003, u"IEEE|IEEE Audio"},
    {0x0040, u"G721|G721 ADPCM"},
    {0x0065, u"G722|G722 ADPCM"},
    {0x0014, u"G723|G723 ADPCM"},
    {0x0064, u"G726|G726 ADPCM"},
    {0x0140, u"G726|G726 ADPCM"},
    {0x0041, u"G728|G728 ADPCM"},
    {0x0083, u"G729|G729 ADPCM"},
    {0x0031, u"GSM|GSM610 Audio"},
    {0x0050, u"MPA|MPEG-1 Audio"},
    {0x0055, u"MP3|MPEG-1 Layer 3 Audio"},
    {0x00FF, u"AAC|MPEG-4 AAC Audio"},
    {0x2000, u"AC3|Dolby AC3 Audio"},
    {0x0008, u"DTS|DTS Audio"},
    {0x2001, u"DTS|DVD DTS Audio"},
    {0x43414146, u"AAC|MPEG-4 AAC Audio"},
    {0x345F3431, u"14_4|14.4k RealAudio"},
    {0x385F3832, u"28_8|28.8k RealAudio"},
    {0x63727461, u"ATRAC3|ATRAC3 RealAudio"},
    {0x6B6F6F63, u"Cooker|Cooker-G2 RealAudio"},
    {0x74656E64, u"AC3|DolbyNet AC3 Audio"},
    {0x72706973, u"ACELP|ACELP-NET RealAudio"},
    {0x63616172, u"AAC|AAC RealAudio"},
    {0x55756461, u"MP3|MPEG-1 Layer 3 Audio"},
};

const TagName kMpeg2Names[] = {
    {0xE06D802B, u"MPA|MPEG-2 Audio"},
    {0xE06D802C, u"AC3|Dolby AC3 Audio"},
    {0xE06D8032, u"LPCM|DVD LPCM Audio"},
    {0xE06D8033, u"DTS|DVD DTS Audio"},
};

// The tails of the two subtype families after their first field.
VIREOLA_GUID_CONST(kWaveTagBase, "00000000-0000-0010-8000-00aa00389b71");
VIREOLA_GUID_CONST(kMpeg2Base, "00000000-db46-11cf-b4d1-00805f6cbbea");

// Copies b's first field into a copy of a, so comparing the whole GUIDs tests just the remaining
// fields.
bool SameTail(const GUID& a, const GUID& b) {
    GUID x = a;
    x.Data1 = b.Data1;
    return x == b;
}

template <size_t N>
HRESULT FromTable(const TagName (&table)[N], DWORD key, LPWSTR* name) {
    for (const auto& entry : table) {
        if (entry.tag == key) {
            return HandOutText(entry.name, name);
        }
    }
    // The caller has already set *name to null, so a failed lookup leaves no stale pointer behind.
    return E_FAIL;
}

}  // namespace

HRESULT GetSubtypeCodecName(const GUID* subtype, LPWSTR* name) {
    if (!subtype || !name) {
        return E_POINTER;
    }
    *name = nullptr;
    if (SameTail(*subtype, kWaveTagBase)) {
        const DWORD tag = subtype->Data1;
        if (tag >= 0x160 && tag <= 0x163) {
            std::u16string text = u"WMA|Window Media Audio V";
            // 0x160 is 352, so the four tags give versions 7, 8, 9 and 10. Version 10 is the one
            // that needs a leading "1"; its last digit is 10 % 10 = 0.
            const DWORD version = tag - 345;
            if (version >= 10) {
                text += u'1';
            }
            text += static_cast<char16_t>(u'0' + version % 10);
            return HandOutText(text.c_str(), name);
        }
        return FromTable(kTagNames, tag, name);
    }
    if (SameTail(*subtype, kMpeg2Base)) {
        return FromTable(kMpeg2Names, subtype->Data1, name);
    }
    // No programmatic identifiers are registered on this platform, so the braced text stands in.
    WCHAR text[40];
    // The braced form has 38 characters and a terminator, which fit in 40; a result of 0 would
    // mean that nothing was written to the buffer.
    std::u16string full = u"{GUID}|";
    full += StringFromGUID2(*subtype, text, 40) > 0 ? std::u16string(text) : u"Known Format Audio";
    return HandOutText(full.c_str(), name);
}
