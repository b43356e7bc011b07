// The update information of the service, the caller's version, and the rules that decide what may be
// fetched and run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

// What a caller registered with the agent.
struct CCurVersionInfo {
    HWND hwnd = nullptr;
    std::u16string lang;
    std::u16string version;
};

// The update information of one answer.
struct CRemoteVersionInfo {
    std::u16string lang;
    std::u16string version;
    std::u16string url;
    std::u16string md5;
    std::u16string name;
    std::u16string setup_cmd;
    std::u16string signature;  // base64 Ed25519 signature of the update's record (UpdateRecord)
};

// Longest answer the agent reads.
inline constexpr size_t kMaxUpdateInfoBytes = 256 * 1024;

// Whether a fetched address is acceptable: a valid https address, or, when `loopbackHttp` (the test
// switch), an http address whose host is this machine (localhost, 127.x.x.x, [::1]). An address
// with a user part ("user@host") is refused: parsers disagree on where its host starts.
bool IsUpdateUrlAllowed(std::u16string_view url, bool loopbackHttp);

// A file name without folders: no '/', '\\', "..", no leading '.', no control characters.
bool IsPlainFileName(std::u16string_view name);

// The parameters of a setup command that starts the package itself ("%(setup_pack)", quoted or not)
// with parameters from the fixed list (/S, /silent, /upgrade, any case); false for any other command.
bool ParseSetupCommand(std::u16string_view command, std::vector<std::string>* parameters);

// Reads an answer: well-formed XML with "update_info", its "setup_pack" (attributes "lang" and
// "version", elements "url", "md5", "name" and "signature") and "setup_cmd", every value valid.
bool ParseUpdateInfo(std::u16string_view text, bool loopbackHttp, CRemoteVersionInfo* info);

// The text the update key signs for one update: its version, language (lower case), the SHA-256
// digest of its package and the parameters its setup command gives, one per line:
//   "vireola-update\nversion=1.0.6.41\nlang=en-us\nsha256=<64 hex digits>\nsetup=/S /upgrade\n".
// A signature so binds them all: a signed package cannot be announced as another version, for
// another language or with other parameters. Empty when the setup command is not acceptable.
std::string UpdateRecord(const CRemoteVersionInfo& info, const std::array<uint8_t, 32>& sha256);

// Up to four numbers of a version text ("1.0.6.40"), '.' read as a space, stopping at the first
// group that is no number.
std::vector<long long> ReadVersionNumbers(std::u16string_view version);

// Whether the update is newer for the caller: the same language (both texts are lowered), a lower
// caller version (both texts are trimmed), and an acceptable package address.
bool IsNewerFor(CCurVersionInfo& caller, CRemoteVersionInfo& info, bool loopbackHttp);
