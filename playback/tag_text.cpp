#include "playback/tag_text.h"

#include "platform/base/codepage.h"

std::u16string AnsiToWide(std::string_view bytes) {
    return vireola::MultiByteToU16(CP_THREAD_ACP, bytes);
}

std::string WideToAnsi(std::u16string_view text) {
    return vireola::U16ToMultiByte(CP_THREAD_ACP, text);
}

bool DecodeUtf8Strict(std::string_view bytes, std::u16string* text) {
    if (bytes.empty()) {
        text->clear();
        return true;
    }
    if (bytes.size() > 0x7FFFFFFF)
        return false;
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                nullptr, 0);
    if (n <= 0)
        return false;
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                        out.data(), n);
    *text = std::move(out);
    return true;
}

bool IsPureAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}
