#include "net/net_text.h"

#include <atomic>

#include "common/hresult_message.h"
#include "platform/base/codepage.h"
#include "platform/base/wintime.h"
#include "platform/com/objbase.h"

namespace vireola::net {

namespace {
std::atomic<DWORD (*)()> g_tickSource{nullptr};
}  // namespace

LPWSTR TaskCopy(const std::u16string& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (copy)
        std::char_traits<char16_t>::copy(copy, text.c_str(), text.size() + 1);
    return copy;
}

std::u16string TextArg(LPCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}

std::u16string TakeText(LPWSTR text) {
    std::u16string s = TextArg(text);
    CoTaskMemFree(text);
    return s;
}

std::u16string LowerAscii(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

std::u16string ExceptionText(const std::exception& e) {
    const char* what = e.what();
    int size = MultiByteToWideChar(CP_THREAD_ACP, 0, what, -1, nullptr, 0);
    if (size <= 1)
        return {};
    std::u16string text(static_cast<size_t>(size), u'\0');
    MultiByteToWideChar(CP_THREAD_ACP, 0, what, -1, text.data(), size);
    text.pop_back();
    return text;
}

std::u16string Win32Text(DWORD error) {
    return GetHResultMessage(HRESULT_FROM_WIN32(error));
}

DWORD NetTickCount() {
    DWORD (*source)() = g_tickSource.load();
    return source ? source() : GetTickCount();
}

void SetNetTickSource(DWORD (*source)()) {
    g_tickSource = source;
}

}  // namespace vireola::net
