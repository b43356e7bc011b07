#include "common/channel_id.h"

#include "platform/base/format.h"
#include "platform/registry/winreg.h"

std::u16string ReadChannelId() {
    std::u16string keyPath = vireola::FormatW(u"Software\\%s\\%s", u"Orvik Corporation", u"Vireola");
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    BYTE buffer[1024];
    DWORD type = REG_NONE;
    DWORD size = sizeof(buffer);
    LSTATUS status = RegQueryValueExW(key, u"ChannelID", nullptr, &type, buffer, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size % 2 != 0 || size == 0)
        return {};
    const auto* text = reinterpret_cast<const char16_t*>(buffer);
    size_t count = size / 2;
    if (text[count - 1] != u'\0')
        return {};
    return std::u16string(text, count - 1).c_str();  // up to the first terminator
}
