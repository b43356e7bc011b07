// What the tests of the update tool share: private folders and environment for the tool, the fake
// service with the update information and the package, signing with the test key, and a window
// that records the update messages.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces/updater.h"
#include "platform/atl/atlbase.h"
#include "platform/crypt/wincrypt.h"
#include "platform/ui/winuser.h"
#include "testing/fake_service.h"
#include "testing/process_probe.h"

namespace vireola::updater_test {

namespace fs = std::filesystem;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The record the update key signs for a package's bytes, version, language and setup parameters
// (as testing/make_update_signature.sh builds it).
inline std::string Record(const std::string& bytes, const std::string& version, const std::string& lang,
                          const std::string& setup) {
    unsigned char digest[32];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    char two[3];
    for (unsigned char b : digest) {
        std::snprintf(two, sizeof(two), "%02x", b);
        hex += two;
    }
    return "vireola-update\nversion=" + version + "\nlang=" + lang + "\nsha256=" + hex + "\nsetup=" + setup +
           "\n";
}

// The base64 Ed25519 signature of `message` with the test key.
inline std::string SignText(const std::string& message) {
    std::string pem = ReadFile(std::string(VIREOLA_TEST_DATA) + "/update/update_test_key.pem");
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    unsigned char signature[64];
    size_t size = sizeof(signature);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    unsigned char text[100];
    int n = EVP_EncodeBlock(text, signature, static_cast<int>(size));
    return std::string(reinterpret_cast<char*>(text), n);
}

// The signature of `bytes` as the default package (1.0.6.41, en-us, "/S").
inline std::string Sign(const std::string& bytes) {
    return SignText(Record(bytes, "1.0.6.41", "en-us", "/S"));
}

inline std::string Md5Hex(const std::string& bytes) {
    unsigned char digest[16];
    EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned char b : digest) {
        std::snprintf(two, sizeof(two), "%02x", b);
        hex += two;
    }
    return hex;
}

// A package that records how it was started: its arguments, one a line, into `record`, and the path
// it was run from into `record` + ".self".
inline std::string FakeInstaller(const std::string& record) {
    return "#!/bin/sh\necho \"$0\" > '" + record + ".self'\nfor a in \"$@\"; do echo \"$a\"; done > '" +
           record + ".part'\nmv '" + record + ".part' '" + record + "'\n";
}

struct Package {
    std::string bytes;
    std::string md5;
    std::string signature;
    std::string name = "setup.bin";
    std::string command = "%(setup_pack) /S";
    std::string version = "1.0.6.41";
    std::string lang = "en-us";
};

inline Package SignedPackage(const std::string& bytes) {
    return {bytes, Md5Hex(bytes), Sign(bytes)};
}

// `p` signed again for its own version, language and the parameters `setup` of its command.
inline Package Resigned(Package p, const std::string& setup) {
    p.signature = SignText(Record(p.bytes, p.version, p.lang, setup));
    return p;
}

inline std::string UpdateXml(const Package& p, const std::string& url) {
    return "<update_info><setup_pack lang=\"" + p.lang + "\" version=\"" + p.version + "\"><url>" + url +
           "</url><md5>" + p.md5 + "</md5><name>" + p.name + "</name><signature>" + p.signature +
           "</signature></setup_pack><setup_cmd>" + p.command + "</setup_cmd></update_info>";
}

// Folders of the tool and its clients, set up once per test process: a private runtime folder, data
// folder, home and machine registry, and the service's address.
inline std::string SetUpEnvironment(testing::FakeService& service) {
    char pattern[] = "/tmp/vireola-updater-test-XXXXXX";
    std::string root = mkdtemp(pattern);
    for (const char* sub : {"run", "data", "home", "config"})
        fs::create_directories(root + "/" + sub);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("VIREOLA_REGISTRY_MACHINE", (root + "/machine_registry").c_str(), 1);
    setenv("VIREOLA_SERVICE_URL", service.Url("").c_str(), 1);
    setenv("VIREOLA_UPDATER_TEST", "1", 1);
    setenv("VIREOLA_UPDATER_TEST_KEY", VIREOLA_TEST_DATA "/update/update_test_key.pub.pem", 1);
    return root;
}

inline std::string PackagePath(const std::string& root) {
    return root + "/data/Vireola/Update/VireolaSetup.pkg";
}

// The process serving the tool's socket; 0 when none listens.
inline pid_t ToolPid(const std::string& root) {
    return testing::ListeningPid(root + "/run/vireola/vireola-updater.sock");
}

// Waits (at most a minute) until a process has ended.
inline bool Ended(pid_t pid) {
    return testing::ProcessEnded(pid);
}

// A window that keeps the update messages it receives.
class MessageWindow {
public:
    struct Message {
        UINT id;
        WPARAM wParam;
        LPARAM lParam;
    };

    MessageWindow() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"UpdateTestWindow";
        RegisterClassExW(&wc);
        hwnd =
            CreateWindowExW(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    ~MessageWindow() { DestroyWindow(hwnd); }

    // The messages up to and including the first of `last` (at most a minute of waiting).
    std::vector<UINT> Until(std::initializer_list<UINT> last) {
        std::vector<UINT> ids;
        for (;;) {
            MSG msg;
            if (!PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) {
                if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_ALLINPUT) == WAIT_TIMEOUT)
                    return ids;
                continue;
            }
            if (msg.message < UM_UPDATE_AVAILABLE || msg.message > UM_UPDATE_FAILED)
                continue;
            received.push_back({msg.message, msg.wParam, msg.lParam});
            if (msg.message != UM_UPDATE_PROGRESS)  // progress comes as often as the downloader says
                ids.push_back(msg.message);
            for (UINT id : last)
                if (msg.message == id)
                    return ids;
        }
    }

    HWND hwnd = nullptr;
    std::vector<Message> received;
};

}  // namespace vireola::updater_test
