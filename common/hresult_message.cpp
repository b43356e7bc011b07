#include "common/hresult_message.h"

#include "platform/base/format.h"
#include "platform/kernel/error.h"

std::u16string GetHResultMessage(HRESULT hr) {
    LPWSTR buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer),
        0, nullptr);
    if (length == 0 || !buffer)
        return vireola::FormatW(u"HRESULT 0x%8.8x", static_cast<unsigned>(hr));
    std::u16string text(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n'))
        text.pop_back();
    return text;
}
