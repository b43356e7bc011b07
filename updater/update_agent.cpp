/*
 * Carries an update from the first question to the started installer: it fetches the update
 * information, tells the asking windows whether it is newer, downloads the package, verifies it
 * and runs a checked copy. One state, m_state, decides what each request may do. HTTP and
 * downloader callbacks only queue events through Post(); the agent's window then drains them on
 * its own thread, where the state changes. Exchange ids and download generations let late events
 * from a dropped request or download be ignored. The package is verified after download, again
 * while it is copied, and once more just before it runs.
 */
#include "updater/update_agent.h"

#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/channel_id.h"
#include "interfaces/app_settings.h"
#include "interfaces/updater.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/com/object.h"
#include "platform/crypt/signature.h"
#include "platform/crypt/wincrypt.h"
#include "platform/ui/winuser.h"
#include "platform/winhttp/httprequest.h"
#include "updater/update_keys.h"
// After the COM headers: it defines LOCK_WRITE and friends as macros.
#include <fcntl.h>

extern char** environ;

namespace {

// Only a wake-up call: it carries no data, since the events themselves wait in m_events.
constexpr UINT kEventsQueued = WM_USER + 1;
// The private folders the installer runs its copies from, in the update folder.
constexpr char kCopyFolderPrefix[] = "run-";
constexpr char16_t kWindowClass[] = u"VireolaUpdateAgent";

// Changes ASCII letters only and does not depend on the locale, which is enough for hexadecimal
// text: "0a1f" becomes "0A1F".
std::u16string Upper(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

// Reads a package from `fd` to its end once: its MD5 digest as 32 upper-case hexadecimal digits and
// its SHA-256 digest; with `copy` >= 0 every byte read is also written there, so what is checked is
// exactly what was copied. False on any failure.
bool DigestPackage(int fd, int copy, std::u16string* md5, std::array<uint8_t, 32>* sha) {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, 0)) {
        // NTE_BAD_KEYSET means that the user has no default key container yet, so one is created.
        // Any other error is final.
        if (GetLastError() != static_cast<DWORD>(NTE_BAD_KEYSET) ||
            !CryptAcquireContextW(&provider, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET))
            return false;
    }
    HCRYPTHASH hash = 0;
    vireola::crypt::Sha256 sha256;
    bool ok = CryptCreateHash(provider, CALG_MD5, 0, 0, &hash);
    std::vector<BYTE> block(65536);
    while (ok) {
        const ssize_t n = read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and the one good way out of the loop; a negative count is a
        // read error and fails the digest.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = CryptHashData(hash, block.data(), static_cast<DWORD>(n), 0);
        sha256.Update(block.data(), static_cast<size_t>(n));
        // write() may take fewer bytes than asked, so the rest of the block is offered again: if
        // 4096 of 65536 bytes go out, the next call starts at offset 4096. With `copy` at -1 the
        // loop body never runs.
        for (ssize_t put = 0; ok && copy >= 0 && put < n;) {
            const ssize_t w = write(copy, block.data() + put, static_cast<size_t>(n - put));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            put += w;
        }
    }
    BYTE digest[16];
    DWORD size = sizeof(digest);
    // Cleared before the result is known, so after a failure the text is empty, which Verifies()
    // refuses.
    md5->clear();
    if (ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && sha256.Final(sha)) {
        for (DWORD i = 0; i < size; ++i)
            *md5 += vireola::FormatW(u"%02X", digest[i]);
    } else {
        ok = false;
    }
    if (hash)
        CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    return ok;
}

// Whether digests are those of the announced package signed for this update (UpdateRecord).
bool Verifies(const CRemoteVersionInfo& info, const std::u16string& md5, const std::array<uint8_t, 32>& sha,
              const std::vector<std::string>& keys) {
    // DigestPackage() prints upper-case digits, so the announced digest is raised to match. This
    // comparison involves no key; the signature below, over a record that includes the SHA-256
    // digest, ties the package to one.
    if (md5.empty() || md5 != Upper(info.md5))
        return false;
    // The record is built from the digest of the bytes just read, not from a digest in the answer,
    // so a signature made for other bytes, another version, language or setup parameters does not
    // match. It is empty when the setup command is not acceptable.
    const std::string record = UpdateRecord(info, sha);
    if (record.empty())
        return false;
    const std::string sig = vireola::Utf16ToUtf8(info.signature);
    // One key that verifies is enough. With an empty key list the loop does nothing and the update
    // is refused.
    for (const std::string& key : keys)
        if (vireola::crypt::VerifyEd25519(key, reinterpret_cast<const uint8_t*>(record.data()), record.size(),
                                          sig))
            return true;
    return false;
}

// A regular file opened for reading, not through a link; -1 otherwise.
int OpenPackage(const std::string& path) {
    // O_NOFOLLOW makes open() fail if the last part of the path is a symbolic link. The file type
    // is then asked of the descriptor, not of the path, so the answer is about the very file that
    // will be read.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Whether the file at `path` is the announced package signed for this update.
bool PackageVerifies(const std::string& path, const CRemoteVersionInfo& info,
                     const std::vector<std::string>& keys) {
    const int fd = OpenPackage(path);
    if (fd < 0)
        return false;
    std::u16string md5;
    std::array<uint8_t, 32> sha;
    // `sha` is filled only on success; the && keeps Verifies() from reading it after a failed
    // digest.
    const bool ok = DigestPackage(fd, -1, &md5, &sha) && Verifies(info, md5, sha, keys);
    close(fd);
    return ok;
}

// Fills the one "%s" of a URL template ("%%" stands for '%'); nothing for any other conversion.
bool FillTemplate(const std::u16string& pattern, const std::u16string& value, std::u16string* out) {
    // For example "a%%b=%s" with "7" gives "a%b=7". A second "%s", another letter after '%' or a
    // '%' at the end returns false, leaving partial text in `out` that must not be used. A
    // template without "%s" is accepted as it is. The value is appended without being scanned, so
    // a '%' in it has no effect.
    out->clear();
    int filled = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'%') {
            *out += pattern[i];
        } else if (i + 1 < pattern.size() && pattern[i + 1] == u'%') {
            *out += u'%';
            ++i;
        } else if (i + 1 < pattern.size() && pattern[i + 1] == u's' && filled++ == 0) {
            *out += value;
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

// The downloader's events, handed to the agent's thread.
class DownloaderSink : public vireola::com::Object<IHttpDownloaderEvents> {
public:
    // The generation is fixed when the sink is made, so each event tells which download it came
    // from even if it is handled after another has begun.
    DownloaderSink(CUpdateAgent* agent, UINT32 generation) : m_agent(agent), m_generation(generation) {}

    void OnDownloadComplete(LONG) override {
        m_agent->Post(CUpdateAgent::EventKind::kComplete, m_generation);
    }
    void OnDownloadFailed(LONG, LPWSTR) override {
        m_agent->Post(CUpdateAgent::EventKind::kDownloadFailed, m_generation);
    }
    void OnDownloadConnect() override {}
    void OnProgressChanged(ULONG cur, ULONG total) override {
        m_agent->Post(CUpdateAgent::EventKind::kProgress, m_generation, cur, total);
    }

private:
    // Not owned. The agent's destructor goes through DropDownloader(), which stops the download
    // and withdraws this sink before the agent is gone.
    CUpdateAgent* m_agent;
    UINT32 m_generation;
};

// Makes the copy that will run: the package's bytes, read once from one descriptor into a private
// copy (a 0700 folder of its own in the update folder) while they are checked. The copies of earlier
// updates have done their work and go first. The copy's path, or "" when the package does not
// verify or cannot be copied (nothing is left behind then).
std::string MakeCheckedCopy(const std::string& updateFolder, const std::string& path,
                            const CRemoteVersionInfo& info, const std::vector<std::string>& keys) {
    std::error_code ec;
    // If the folder cannot be opened, the error code overload gives an empty range and nothing is
    // removed. is_directory() follows links, hence the separate test that leaves linked folders
    // alone.
    for (const auto& entry : std::filesystem::directory_iterator(updateFolder, ec))
        if (entry.path().filename().string().starts_with(kCopyFolderPrefix) && entry.is_directory(ec) &&
            !entry.is_symlink(ec))
            std::filesystem::remove_all(entry.path(), ec);
    const int fd = OpenPackage(path);
    if (fd < 0)
        return {};
    // mkdtemp() writes the chosen name over the X's, so `folder` holds the real path afterwards.
    // The plain concatenation needs `updateFolder` to end in a slash, as DefaultOptions() builds
    // it.
    std::string folder = updateFolder + kCopyFolderPrefix + "XXXXXX";
    if (!mkdtemp(folder.data())) {
        close(fd);
        return {};
    }
    const std::string copy = folder + "/" + std::filesystem::path(path).filename().string();
    // O_EXCL insists on creating the file, so nothing already there is written to. Mode 0700 gives
    // the owner the right to execute it, which RunInstaller() needs.
    const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    std::u16string md5;
    std::array<uint8_t, 32> sha;
    bool ok = out >= 0 && DigestPackage(fd, out, &md5, &sha);
    // close() comes before `ok` in the chain so that an opened copy is closed even after a failed
    // digest. Its result counts because a write error may be reported only at that point.
    ok = out >= 0 && close(out) == 0 && ok && Verifies(info, md5, sha, keys);
    close(fd);
    if (!ok) {
        // The file has to go first, since rmdir() removes only an empty folder.
        unlink(copy.c_str());
        rmdir(folder.c_str());
        return {};
    }
    return copy;
}

// Waits for the caller to end, then starts the checked copy by argument vector, in a session of its
// own, when it still verifies (a copy changed meanwhile is deleted, not run).
void RunInstaller(DWORD callerPid, std::string copy, std::vector<std::string> parameters,
                  CRemoteVersionInfo info, std::vector<std::string> keys) {
    // The caller is not a child of this process, so waitpid() could not wait for it. A pidfd
    // becomes readable when the process ends. If none can be had, for instance because the caller
    // is already gone, the installer starts without waiting.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(callerPid), 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        // There is no time limit: the thread stays here as long as the caller runs. A signal that
        // interrupts the call only starts the wait again.
        while (poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        close(pidfd);
    }
    // The wait may have been long, so the check made in MakeCheckedCopy() is repeated right before
    // the start. On failure the whole private folder goes, not just the file.
    if (!PackageVerifies(copy, info, keys)) {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(copy).parent_path(), ec);
        return;
    }
    // The vector holds bare pointers into `program` and `parameters`, which must stay alive and
    // unchanged until posix_spawn() returns. No shell takes part, so each parameter arrives as one
    // argument whatever characters it holds.
    std::vector<char*> argv;
    std::string program = copy;
    argv.push_back(program.data());
    for (std::string& p : parameters)
        argv.push_back(p.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid;
    posix_spawn(&pid, copy.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
}

}  // namespace

// Only absolute paths are taken from the environment; an empty or relative XDG_DATA_HOME falls
// through to HOME. If neither serves, no update folder is set here, and StartDownload() treats an
// empty one as a failure to start.
CUpdateAgent::Options CUpdateAgent::DefaultOptions() {
    Options options;
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        data = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        data = std::string(home) + "/.local/share";
    if (!data.empty())
        options.updateFolder = data + "/Vireola/Update/";
    if (kReleaseUpdateKey[0])
        options.trustedKeys.emplace_back(kReleaseUpdateKey);
    const char* test = std::getenv("VIREOLA_UPDATER_TEST");
    // Only the exact value "1" switches this on. It adds a key to the list, permits plain http to
    // loopback addresses and sets the stall limit to three seconds.
    if (test && std::string(test) == "1") {
        // The tests' key comes from the file they name: no key but the release key is built in, with
        // tests or without.
        if (const char* path = std::getenv("VIREOLA_UPDATER_TEST_KEY"); path && path[0] == '/') {
            std::ifstream file(path);
            std::ostringstream key;
            key << file.rdbuf();
            // A file that cannot be read gives empty text and adds no key.
            if (!key.str().empty())
                options.trustedKeys.push_back(key.str());
        }
        options.loopbackHttp = true;
        options.stallTimeoutMs = 3000;
    }
    return options;
}

// The message-only window is how events from other threads reach the agent: its messages are
// dispatched on the thread that constructs the agent, so that thread has to run a message loop.
CUpdateAgent::CUpdateAgent(Options options) : m_options(std::move(options)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &CUpdateAgent::WindowProc;
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
    m_window = CreateWindowExW(0, kWindowClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_link = HttpEventLink::Create(this);
}

// The request, the download and the installer thread end first, while the window that Post()
// writes to still exists. Joining the installer thread can block until the calling program has
// ended.
CUpdateAgent::~CUpdateAgent() {
    CleanUp();
    m_link->Detach();
    if (m_window)
        DestroyWindow(m_window);
}

LRESULT CALLBACK CUpdateAgent::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kEventsQueued) {
        // The pointer is stored only after the window has been created, so a message without an
        // agent is dropped.
        if (auto* agent = reinterpret_cast<CUpdateAgent*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
            agent->DrainEvents();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Touches only the locked queue and the window handle, so the callbacks can use it from other
// threads. The event is queued before the message is posted; the other way round the window could
// wake, find nothing and leave the event waiting.
void CUpdateAgent::Post(EventKind kind, UINT32 generation, ULONG a, ULONG b) {
    {
        std::lock_guard lock(m_eventsMutex);
        m_events.push_back({kind, generation, a, b});
    }
    PostMessageW(m_window, kEventsQueued, 0, 0);
}

void CUpdateAgent::OnHttpFinished(UINT32 id) {
    // For HTTP events the generation field carries the exchange id, which DrainEvents() compares
    // with m_requestId.
    Post(EventKind::kHttpFinished, id);
}

void CUpdateAgent::OnHttpError(UINT32 id, LONG, BSTR) {
    Post(EventKind::kHttpFailed, id);
}

// Empties the queue on one wake-up, so later messages may find nothing, which is harmless. The
// lock covers only the removal of one event; handling runs without it, so callbacks can go on
// queueing meanwhile.
void CUpdateAgent::DrainEvents() {
    for (;;) {
        Event e;
        {
            std::lock_guard lock(m_eventsMutex);
            if (m_events.empty())
                return;
            e = m_events.front();
            m_events.pop_front();
        }
        switch (e.kind) {
            case EventKind::kHttpFinished:
            case EventKind::kHttpFailed: {
                if (!m_request || e.generation != m_requestId)
                    break;  // an exchange already answered or replaced
                std::u16string text;
                bool haveText = false;
                if (e.kind == EventKind::kHttpFinished) {
                    // Reading the text can throw. That counts as having no answer, so the waiting
                    // windows still get their reply.
                    try {
                        text = m_request->GetResponseText();
                        haveText = true;
                    } catch (...) {
                    }
                }
                Answer(haveText ? &text : nullptr);
                break;
            }
            case EventKind::kProgress:
                // An event queued before a cancel or restart carries an older generation and is
                // dropped here; otherwise the end of an abandoned download could finish the new
                // one.
                if (m_state == kDownloading && e.generation == m_downloadGeneration)
                    PostToDownloadWindows(UM_UPDATE_PROGRESS, e.a, static_cast<LPARAM>(e.b));
                break;
            case EventKind::kComplete:
                if (m_state == kDownloading && e.generation == m_downloadGeneration)
                    OnComplete();
                break;
            case EventKind::kDownloadFailed:
                if (m_state == kDownloading && e.generation == m_downloadGeneration)
                    OnFailed();
                break;
        }
    }
}

void CUpdateAgent::Check(const CCurVersionInfo& caller) {
    switch (m_state) {
        case kIdle:
            // Entered before StartRequest(), which on an immediate failure calls Answer() and
            // replies to whoever is in the map. The window is the key, so a repeated check from
            // one window replaces the first and gets a single reply.
            m_pendingChecks[caller.hwnd] = caller;
            StartRequest();
            break;
        case kChecking:
            m_pendingChecks[caller.hwnd] = caller;
            break;
        // The information is already here, so the answer is posted at once without a new request.
        case kInfoReady:
        case kDownloading:
        case kReady:
            PostMessageW(caller.hwnd, IsNewer(caller) ? UM_UPDATE_AVAILABLE : UM_UPDATE_NONE, 0, 0);
            break;
        case kDownloadFailed:
        case kInstallerStarted:
            PostMessageW(caller.hwnd, UM_UPDATE_NONE, 0, 0);
            break;
    }
}

bool CUpdateAgent::IsNewer(CCurVersionInfo caller) {
    return m_info && IsNewerFor(caller, *m_info, m_options.loopbackHttp);
}

bool CUpdateAgent::GetUpdateInfo(std::u16string* lang, std::u16string* version) const {
    if (!m_info)
        return false;
    *lang = m_info->lang;
    *version = m_info->version;
    return true;
}

// Each failure on the way throws to the one handler below, which calls Answer(nullptr): the state
// returns to idle and the waiting windows are told that the check failed.
void CUpdateAgent::StartRequest() {
    m_state = kChecking;
    try {
        CComPtr<IWinHttpRequest> http;
        if (FAILED(CreateWinHttpRequest(__uuidof(IWinHttpRequest), reinterpret_cast<void**>(&http))) ||
            FAILED(http->SetTimeouts(0, 30000, m_options.stallTimeoutMs, m_options.stallTimeoutMs)))
            throw std::runtime_error("no request object");
        DropRequest();
        m_request = CWinHttpRequest::Create(http);
        m_requestId = NewHttpExchangeId();
        // An answer too long to be update information is cut short.
        m_request->SetMaxResponseBody(kMaxUpdateInfoBytes);

        CComPtr<IAppSettings> settings;
        CComPtr<IResourceSettings> resources;
        LPWSTR pattern = nullptr;
        if (FAILED(CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IAppSettings),
                                    reinterpret_cast<void**>(&settings))) ||
            FAILED(settings->GetResourceSettings(&resources)) ||
            resources->GetUrl(u"update_info_xml_url", &pattern) != S_OK || !pattern)
            throw std::runtime_error("no address");
        // Copied before the string is freed, so the later throws have nothing to release.
        std::u16string patternText = pattern;
        CoTaskMemFree(pattern);
        std::u16string url;
        // The channel id is escaped before it goes in, and the finished address is judged, not the
        // template, so the check covers what will really be requested.
        if (!FillTemplate(patternText, EscapeUrlText(ReadChannelId().c_str()), &url) ||
            !IsUpdateUrlAllowed(url, m_options.loopbackHttp))
            throw std::runtime_error("address refused");

        CComPtr<IUnknown> sink = m_link->NewSink(m_requestId);
        DWORD cookie = 0;
        if (!sink)
            throw std::runtime_error("no sink");
        // The sink is connected before Send() so that a quick end of the exchange is not missed.
        m_request->AdviseEvent(sink, cookie);
        m_request->Open(u"GET", url.c_str(), true);
        m_request->Send(nullptr);
    } catch (...) {
        Answer(nullptr);
    }
}

void CUpdateAgent::DropRequest() {
    if (!m_request)
        return;
    // Moving the pointer out leaves m_request empty, so DrainEvents() ignores events of this
    // exchange that are still queued. The sinks are disconnected before Abort(), so the abort
    // itself is not reported as a failure.
    std::shared_ptr<CWinHttpRequest> request = std::move(m_request);
    m_requestId = 0;
    request->UnadviseAll();
    try {
        request->Abort();
    } catch (...) {
    }
}

// Ends the check for good or ill. Null, or text that does not parse, drops the information and
// returns to idle, so the next Check() asks the service again.
void CUpdateAgent::Answer(const std::u16string* text) {
    CRemoteVersionInfo info;
    if (text && ParseUpdateInfo(*text, m_options.loopbackHttp, &info)) {
        m_info = std::make_unique<CRemoteVersionInfo>(std::move(info));
        m_state = kInfoReady;
    } else {
        m_info.reset();
        m_state = kIdle;
    }
    DropRequest();
    std::map<HWND, CCurVersionInfo> pending;
    // Swapping empties the member before the replies go out, so a check made afterwards belongs to
    // a new round.
    pending.swap(m_pendingChecks);
    for (auto& [window, caller] : pending) {
        // A check that could not be made reads as no newer version, and says so to whoever looks.
        if (IsNewer(caller))
            PostMessageW(window, UM_UPDATE_AVAILABLE, 0, 0);
        else
            PostMessageW(window, UM_UPDATE_NONE, m_info ? 0 : UPDATE_CHECK_FAILED, 0);
    }
}

HRESULT CUpdateAgent::DownloadRequest(const CCurVersionInfo& caller) {
    const HWND window = caller.hwnd;
    // Nothing is fetched for a caller that runs the same version or a newer one.
    if (m_info && !IsNewer(caller))
        return E_FAIL;
    switch (m_state) {
        case kInfoReady:
            // The window is entered first because StartDownload() may post the outcome at once and
            // then clear the map. S_OK means only that the request was taken; a failed start is
            // reported by UM_UPDATE_FAILED.
            m_downloadWindows[window] = true;
            StartDownload();
            return S_OK;
        case kDownloading:
            m_downloadWindows[window] = true;
            PostMessageW(window, UM_UPDATE_DOWNLOADING, 0, 0);
            return S_OK;
        case kDownloadFailed:
            PostMessageW(window, UM_UPDATE_DOWNLOADING, 0, 0);
            PostMessageW(window, UM_UPDATE_FAILED, 0, 0);
            return S_OK;
        case kReady:
            // A window that asks late gets the start and the outcome together, as if it had
            // followed the download.
            PostMessageW(window, UM_UPDATE_DOWNLOADING, 0, 0);
            PostMessageW(window, UM_UPDATE_READY, 0, 0);
            return S_OK;
        default:
            return E_FAIL;
    }
}

bool CUpdateAgent::Verify() {
    if (!m_info)
        return false;
    // The signed record does not contain the MD5 text, so changing its case does not affect the
    // signature. Repeating it changes nothing.
    m_info->md5 = Upper(m_info->md5);
    return PackageVerifies(PackagePath(), *m_info, m_options.trustedKeys);
}

void CUpdateAgent::StartDownload() {
    std::error_code ec;
    bool folder =
        !m_options.updateFolder.empty() && std::filesystem::create_directories(m_options.updateFolder, ec);
    // create_directories() returns false when the folder already exists, so that result alone
    // would take an existing folder for a failure.
    folder = folder || std::filesystem::is_directory(m_options.updateFolder, ec);
    // A package left by an earlier download that still verifies for this update is used as it is,
    // without the network.
    if (folder && Verify()) {
        m_state = kReady;
        PostToDownloadWindows(UM_UPDATE_DOWNLOADING);
        PostToDownloadWindows(UM_UPDATE_READY);
        m_downloadWindows.clear();
        return;
    }
    DropDownloader();
    std::u16string path = vireola::Utf8ToUtf16(PackagePath());
    CComPtr<IConnectionPointContainer> container;
    CComPtr<IConnectionPoint> point;
    // Each step needs the one before it, and the && stops at the first failure. An old file that
    // cannot be removed prevents the start; one that is not there is fine.
    bool started =
        folder && (std::remove(PackagePath().c_str()) == 0 || errno == ENOENT) &&
        SUCCEEDED(CoCreateInstance(CLSID_HttpDownloader, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IHttpDownloader), reinterpret_cast<void**>(&m_downloader))) &&
        SUCCEEDED(m_downloader->QueryInterface(&container)) &&
        SUCCEEDED(container->FindConnectionPoint(__uuidof(IHttpDownloaderEvents), &point));
    if (started) {
        std::u16string url = m_info->url;
        m_downloader->Init(url.data(), path.data());
        // Attach() takes over the new object's first reference without adding another. The raised
        // generation belongs to this sink and makes events of earlier downloads stale.
        m_downloaderSink.Attach(
            static_cast<IHttpDownloaderEvents*>(new DownloaderSink(this, ++m_downloadGeneration)));
        started = SUCCEEDED(point->Advise(m_downloaderSink, &m_downloaderCookie));
    }
    if (!started) {
        DropDownloader();
        m_state = kDownloadFailed;
        PostToDownloadWindows(UM_UPDATE_FAILED);
        m_downloadWindows.clear();
        return;
    }
    // Set before the download starts, because DrainEvents() discards downloader events in any
    // other state.
    m_state = kDownloading;
    PostToDownloadWindows(UM_UPDATE_DOWNLOADING);
    m_downloader->StartDownload();
}

void CUpdateAgent::DropDownloader() {
    if (!m_downloader)
        return;
    m_downloader->StopDownload();
    CComPtr<IConnectionPointContainer> container;
    CComPtr<IConnectionPoint> point;
    // The cookie is zero when the start failed before Advise() succeeded, and then there is
    // nothing to withdraw. This has to happen before the downloader is released below.
    if (m_downloaderCookie && SUCCEEDED(m_downloader->QueryInterface(&container)) &&
        SUCCEEDED(container->FindConnectionPoint(__uuidof(IHttpDownloaderEvents), &point)))
        point->Unadvise(m_downloaderCookie);
    m_downloaderCookie = 0;
    m_downloaderSink.Release();
    m_downloader.Release();
    ++m_downloadGeneration;  // events still queued belong to the dropped download
}

void CUpdateAgent::OnComplete() {
    // The end of the transfer proves nothing about the contents. A package that does not verify is
    // deleted and the windows hear of a failed download.
    if (!Verify()) {
        std::remove(PackagePath().c_str());
        OnFailed();
        return;
    }
    m_state = kReady;
    DropDownloader();
    PostToDownloadWindows(UM_UPDATE_READY);
    m_downloadWindows.clear();
}

void CUpdateAgent::OnFailed() {
    m_state = kDownloadFailed;
    DropDownloader();
    PostToDownloadWindows(UM_UPDATE_FAILED);
    m_downloadWindows.clear();
}

void CUpdateAgent::PostToDownloadWindows(UINT message, WPARAM wParam, LPARAM lParam) {
    for (auto& [window, unused] : m_downloadWindows)
        PostMessageW(window, message, wParam, lParam);
}

HRESULT CUpdateAgent::CancelDownload() {
    if (m_state != kDownloading)
        return E_FAIL;
    DropDownloader();
    // The information is kept, so a new DownloadRequest() can start over without another check. A
    // partial file does not verify and is removed by StartDownload().
    m_state = kInfoReady;
    return S_OK;
}

HRESULT CUpdateAgent::StartUpdate(const CCurVersionInfo& caller, DWORD callerProcessId) {
    // Never an update that is not newer than the caller that asks for it: no downgrade, no replay.
    if (m_state != kReady || m_installer.joinable() || !IsNewer(caller))
        return E_FAIL;
    std::vector<std::string> parameters;
    if (!ParseSetupCommand(m_info->setup_cmd, &parameters))
        return E_FAIL;
    // The caller ends itself on S_OK: the copy that will run is checked before it hears so. A package
    // that no longer verifies goes, as after a download that does not.
    const std::string copy =
        MakeCheckedCopy(m_options.updateFolder, PackagePath(), *m_info, m_options.trustedKeys);
    if (copy.empty()) {
        std::remove(PackagePath().c_str());
        m_state = kDownloadFailed;
        return E_FAIL;
    }
    m_state = kInstallerStarted;
    // The thread works on its own copies of the arguments and touches no member of the agent, so
    // it needs no lock.
    m_installer =
        std::thread(RunInstaller, callerProcessId, copy, parameters, *m_info, m_options.trustedKeys);
    return S_OK;
}

// Can be called more than once, since each step does nothing when there is nothing to drop or
// join. The join waits for the caller to end and the installer to be launched, not for the
// installer to finish.
void CUpdateAgent::CleanUp() {
    DropRequest();
    DropDownloader();
    if (m_installer.joinable())
        m_installer.join();
}
