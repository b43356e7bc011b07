#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/base/winerror.h"
#include "platform/registry/winreg.h"

namespace {

constexpr size_t kMaxValueBytes = 1 << 20;
constexpr char kHeader[] = "VIREOLA-REGISTRY 1";

enum class Hive { kMachine, kUser };

struct OpenKey {
    Hive hive;
    std::string path;  // UTF-8, levels joined by '\', as first written
    REGSAM access;
};

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

struct Key {
    std::string path;
    std::map<std::string, Value> values;  // by lower-case name
};

using Store = std::map<std::string, Key>;  // by lower-case path

std::mutex g_lock;  // one change at a time within the process
std::set<OpenKey*>& Handles() {
    static auto* handles = new std::set<OpenKey*>;
    return *handles;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string HivePath(Hive hive) {
    if (hive == Hive::kMachine) {
        const char* env = std::getenv("VIREOLA_REGISTRY_MACHINE");
        return env && *env ? env : "/etc/vireola/registry";
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"))
        base = std::string(home) + "/.config";
    else
        return {};
    return base + "/vireola/registry";
}

// Names may hold any character; the few that would break a line or a field are escaped.
std::string Escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool Unescape(const std::string& s, std::string* out) {
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            *out += s[i];
            continue;
        }
        if (i + 2 >= s.size())
            return false;
        int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        *out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool FromHex(const std::string& s, std::string* out) {
    if (s.size() % 2 || s.size() / 2 > kMaxValueBytes)
        return false;
    out->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        *out += char(hi * 16 + lo);
    }
    return true;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

Key& EnsureKey(Store& store, const std::string& path) {
    Key& key = store[Lower(path)];
    if (key.path.empty())
        key.path = path;
    return key;
}

// ERROR_SUCCESS with an empty store when the file is missing or unreadable.
LSTATUS Load(Hive hive, Store* store) {
    store->clear();
    std::ifstream in(HivePath(hive), std::ios::binary);
    if (!in)
        return ERROR_SUCCESS;
    std::string line;
    if (!std::getline(in, line))
        return ERROR_SUCCESS;
    if (line != kHeader)
        return ERROR_BADDB;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::vector<std::string> f = Split(line);
        std::string path, name, data;
        if (f[0] == "K" && f.size() == 2 && Unescape(f[1], &path)) {
            EnsureKey(*store, path);
        } else if (f[0] == "V" && f.size() == 5 && Unescape(f[1], &path) && Unescape(f[2], &name) &&
                   FromHex(f[4], &data)) {
            char* end = nullptr;
            unsigned long type = std::strtoul(f[3].c_str(), &end, 10);
            if (f[3].empty() || *end || type > 0xFFFFFFFFul)
                return ERROR_BADDB;
            EnsureKey(*store, path).values[Lower(name)] = Value{name, DWORD(type), data};
        } else {
            return ERROR_BADDB;
        }
    }
    return ERROR_SUCCESS;
}

bool MakeParents(const std::string& file) {
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
        std::string dir = file.substr(0, slash);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

LSTATUS Save(Hive hive, const Store& store) {
    std::string file = HivePath(hive);
    if (file.empty() || !MakeParents(file))
        return ERROR_CANTWRITE;
    std::ostringstream out;
    out << kHeader << '\n';
    static const char digits[] = "0123456789ABCDEF";
    for (const auto& [lower, key] : store) {
        out << "K\t" << Escape(key.path) << '\n';
        for (const auto& [lowerName, v] : key.values) {
            out << "V\t" << Escape(key.path) << '\t' << Escape(v.name) << '\t' << v.type << '\t';
            for (unsigned char c : v.data)
                out << digits[c >> 4] << digits[c & 15];
            out << '\n';
        }
    }
    std::string text = out.str();
    std::string temp = file + ".tmp" + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, hive == Hive::kUser ? 0600 : 0644);
    if (fd < 0)
        return ERROR_CANTWRITE;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            close(fd);
            unlink(temp.c_str());
            return ERROR_CANTWRITE;
        }
        done += size_t(n);
    }
    if (close(fd) != 0 || rename(temp.c_str(), file.c_str()) != 0) {
        unlink(temp.c_str());
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

// Resolves a handle and a sub-key into a hive and a full path; false for an unknown handle.
bool Resolve(HKEY hKey, LPCWSTR subKey, Hive* hive, std::string* path, REGSAM* access) {
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER) {
        *hive = hKey == HKEY_LOCAL_MACHINE ? Hive::kMachine : Hive::kUser;
        path->clear();
        *access = KEY_ALL_ACCESS;
    } else {
        auto* open = reinterpret_cast<OpenKey*>(hKey);
        if (!Handles().count(open))
            return false;
        *hive = open->hive;
        *path = open->path;
        *access = open->access;
    }
    std::string sub = vireola::Utf16ToUtf8(subKey);
    size_t start = 0;
    while (start <= sub.size()) {
        size_t sep = sub.find('\\', start);
        std::string level = sub.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        if (!level.empty())
            *path += (path->empty() ? "" : "\\") + level;
        if (sep == std::string::npos)
            break;
        start = sep + 1;
    }
    return true;
}

// A key named by a handle and a sub-key, with its hive's store loaded.
struct HiveKey {
    Hive hive;
    std::string path;
    REGSAM access;  // of the handle
    Store store;
};

// ERROR_INVALID_HANDLE for an unknown handle, ERROR_ACCESS_DENIED when the handle lacks `need`,
// otherwise the result of loading the hive.
LSTATUS OpenHiveKey(HKEY hKey, LPCWSTR subKey, REGSAM need, HiveKey* key) {
    if (!Resolve(hKey, subKey, &key->hive, &key->path, &key->access))
        return ERROR_INVALID_HANDLE;
    if ((key->access & need) != need)
        return ERROR_ACCESS_DENIED;
    return Load(key->hive, &key->store);
}

LSTATUS HandOut(Hive hive, const std::string& path, REGSAM access, PHKEY result) {
    auto* open = new OpenKey{hive, path, access};
    Handles().insert(open);
    *result = reinterpret_cast<HKEY>(open);
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard guard(g_lock);
    HiveKey key;
    if (LSTATUS rc = OpenHiveKey(hKey, lpSubKey, 0, &key); rc != ERROR_SUCCESS)
        return rc;
    const std::string& path = key.path;
    const Store& store = key.store;
    if (!path.empty() && !store.count(Lower(path))) {
        // A key exists when it or one of its sub-keys was written.
        std::string prefix = Lower(path) + "\\";
        auto it = store.lower_bound(prefix);
        if (it == store.end() || it->first.compare(0, prefix.size(), prefix) != 0)
            return ERROR_FILE_NOT_FOUND;
    }
    return HandOut(key.hive, path, samDesired, phkResult);
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard guard(g_lock);
    HiveKey key;
    if (LSTATUS rc = OpenHiveKey(hKey, lpSubKey, 0, &key); rc != ERROR_SUCCESS)
        return rc;
    if (key.path.empty())
        return ERROR_BADKEY;  // the hive's root is not a key one can create
    bool exists = key.store.count(Lower(key.path)) != 0;
    if (!exists) {
        EnsureKey(key.store, key.path);
        if (LSTATUS rc = Save(key.hive, key.store); rc != ERROR_SUCCESS)
            return rc;
    }
    if (lpdwDisposition)
        *lpdwDisposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return HandOut(key.hive, key.path, samDesired, phkResult);
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(g_lock);
    HiveKey opened;
    if (LSTATUS rc = OpenHiveKey(hKey, nullptr, 0, &opened); rc != ERROR_SUCCESS)
        return rc;
    auto key = opened.store.find(Lower(opened.path));
    if (key == opened.store.end())
        return ERROR_FILE_NOT_FOUND;
    auto value = key->second.values.find(Lower(vireola::Utf16ToUtf8(lpValueName)));
    if (value == key->second.values.end())
        return ERROR_FILE_NOT_FOUND;
    const Value& v = value->second;
    if (lpType)
        *lpType = v.type;
    if (!lpcbData)
        return ERROR_SUCCESS;
    DWORD available = *lpcbData;
    *lpcbData = DWORD(v.data.size());
    if (!lpData)
        return ERROR_SUCCESS;
    if (available < v.data.size())
        return ERROR_MORE_DATA;
    std::memcpy(lpData, v.data.data(), v.data.size());
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
    if ((!lpData && cbData) || cbData > kMaxValueBytes)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(g_lock);
    HiveKey key;
    if (LSTATUS rc = OpenHiveKey(hKey, nullptr, KEY_SET_VALUE, &key); rc != ERROR_SUCCESS)
        return rc;
    std::string name = vireola::Utf16ToUtf8(lpValueName);
    EnsureKey(key.store, key.path).values[Lower(name)] =
        Value{name, dwType, std::string(reinterpret_cast<const char*>(lpData), cbData)};
    return Save(key.hive, key.store);
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    std::lock_guard guard(g_lock);
    HiveKey opened;
    if (LSTATUS rc = OpenHiveKey(hKey, nullptr, KEY_SET_VALUE, &opened); rc != ERROR_SUCCESS)
        return rc;
    auto key = opened.store.find(Lower(opened.path));
    if (key == opened.store.end() || !key->second.values.erase(Lower(vireola::Utf16ToUtf8(lpValueName))))
        return ERROR_FILE_NOT_FOUND;
    return Save(opened.hive, opened.store);
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER)
        return ERROR_SUCCESS;
    std::lock_guard guard(g_lock);
    auto* open = reinterpret_cast<OpenKey*>(hKey);
    if (!Handles().erase(open))
        return ERROR_INVALID_HANDLE;
    delete open;
    return ERROR_SUCCESS;
}
