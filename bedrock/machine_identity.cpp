#include "bedrock/machine_identity.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/base/codepage.h"
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/base/winerror.h"
#include "platform/crypt/wincrypt.h"
#include "platform/registry/winreg.h"

namespace vireola::bedrock {
namespace {

constexpr int kMaxDisks = 16;
constexpr size_t kMaxSerialBytes = 10000;

bool IsAlnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Spaces removed; empty when the text is not acceptable as a serial.
std::u16string AcceptSerial(const std::string& raw) {
    std::string bytes = raw.substr(0, raw.find('\0'));
    int size = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::u16string text(size_t(std::max(size, 0)), u'\0');
    if (size > 0)
        MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), int(bytes.size()), text.data(), size);
    std::erase(text, u' ');
    // sysfs ends its files with a line feed, which is not part of the serial.
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
        text.pop_back();
    if (text.empty() || !(IsAlnum(text[0]) || (text.size() > 19 && IsAlnum(text[19]))))
        return {};
    return text;
}

std::string ReadSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string data;
    if (!in)
        return data;
    data.resize(kMaxSerialBytes);
    in.read(data.data(), std::streamsize(data.size()));
    data.resize(size_t(in.gcount()));
    return data;
}

bool IsVirtualDisk(const std::string& name) {
    for (const char* prefix : {"loop", "ram", "zram", "dm-", "md", "nbd"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

const char16_t kHex[] = u"0123456789ABCDEF";

}  // namespace

std::u16string ReadDiskSerial(const std::string& blockRoot) {
    std::vector<std::string> disks;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(blockRoot, ec)) {
        std::string name = entry.path().filename().string();
        if (!IsVirtualDisk(name))
            disks.push_back(name);
    }
    std::sort(disks.begin(), disks.end());
    if (disks.size() > kMaxDisks)
        disks.resize(kMaxDisks);
    for (const std::string& disk : disks) {
        std::filesystem::path device = std::filesystem::path(blockRoot) / disk / "device";
        std::u16string serial = AcceptSerial(ReadSmallFile(device / "serial"));
        if (serial.empty()) {
            // The unit serial number page: a 4-byte header, then the text.
            std::string page = ReadSmallFile(device / "vpd_pg80");
            if (page.size() > 4)
                serial = AcceptSerial(page.substr(4));
        }
        if (!serial.empty())
            return serial;
    }
    return {};
}

std::u16string FormatAdapterAddress(const BYTE (&a)[6]) {
    bool headZero = !a[0] && !a[1] && !a[2];
    bool tailZero = !a[3] && !a[4] && !a[5];
    if (headZero || tailZero || (a[0] & 3) == 1)
        return {};
    std::u16string text;
    for (BYTE b : a) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

std::u16string ReadNetworkAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::u16string text;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        if (link->sll_halen != 6)
            continue;
        BYTE address[6];
        std::memcpy(address, link->sll_addr, 6);
        text = FormatAdapterAddress(address);
        break;  // only the first adapter counts, as it does on the original platform
    }
    freeifaddrs(list);
    return text;
}

std::u16string ReadProcessorId() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return {};
    std::string text =
        std::to_string(int32_t(ebx)) + std::to_string(int32_t(edx)) + std::to_string(int32_t(ecx));
    return Utf8ToUtf16(text);
#else
    return {};
#endif
}

std::u16string ReadChannelId() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Orvik Corporation\\Vireola", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return {};
    char16_t buffer[512];
    DWORD type = 0;
    DWORD size = sizeof buffer;
    LSTATUS rc = RegQueryValueExW(key, u"ChannelID", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size < sizeof(char16_t) ||
        size % sizeof(char16_t) || buffer[size / sizeof(char16_t) - 1] != u'\0')
        return {};
    return std::u16string(buffer);  // up to the first terminator
}

std::u16string Md5Hex(const void* data, size_t size) {
    BYTE digest[16] = {};
    DWORD length = sizeof digest;
    bool ok = false;
    HCRYPTPROV provider = 0;
    if (CryptAcquireContextW(&provider, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, 0) ||
        (GetLastError() == DWORD(NTE_BAD_KEYSET) &&
         CryptAcquireContextW(&provider, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET))) {
        HCRYPTHASH hash = 0;
        if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
            ok = size <= 0xFFFFFFFFu && CryptHashData(hash, static_cast<const BYTE*>(data), DWORD(size), 0) &&
                 CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0);
            CryptDestroyHash(hash);
        }
        CryptReleaseContext(provider, 0);
    }
    if (!ok)
        std::memset(digest, 0, sizeof digest);
    std::u16string text;
    for (BYTE b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

std::u16string Md5OfText(std::u16string_view text) {
    if (text.empty())
        return {};
    std::string utf8 = Utf16ToUtf8(text);
    return Md5Hex(utf8.data(), utf8.size());
}

std::u16string ClientId(std::u16string_view networkAddress, std::u16string_view diskSerial) {
    std::u16string joined = std::u16string(networkAddress) + u"@@" + std::u16string(diskSerial);
    std::string bytes;
    for (char16_t c : joined) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return Md5Hex(bytes.data(), bytes.size());
}

}  // namespace vireola::bedrock
