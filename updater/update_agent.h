// CUpdateAgent: the update tool's one worker. It fetches the update information, downloads the
// package with Net's resuming downloader, checks it (its MD5 digest from the answer and the Ed25519
// signature, by a key built into the tool, of the record that binds the version, language, SHA-256
// digest and setup parameters: UpdateRecord). StartUpdate makes a private copy of the checked bytes
// and checks it before it answers; once the caller has ended, that copy is started with parameters
// from a fixed list. An update that is not newer than the caller is neither fetched nor run. Callers hear of each outcome through the messages UM_UPDATE_*
// posted to their windows.
//
// Everything runs on the thread that made the agent, from its message loop: the events of the HTTP
// request and of the downloader are copied and posted to the agent's own message-only window.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/http_event_sink.h"
#include "common/win_http_request.h"
#include "interfaces/net.h"
#include "updater/update_info.h"

class CUpdateAgent : public HttpEventTarget {
public:
    enum State {
        kIdle = 0,
        kChecking = 1,
        kInfoReady = 2,
        kDownloading = 3,
        kDownloadFailed = 4,
        kReady = 5,
        kInstallerStarted = 6,
    };

    struct Options {
        std::string updateFolder;              // with a trailing '/'; made when missing
        std::vector<std::string> trustedKeys;  // PEM public keys
        bool loopbackHttp = false;             // the test switch: http to this machine allowed
        LONG stallTimeoutMs = 30000;           // the check's longest silence
    };

    explicit CUpdateAgent(Options options);
    ~CUpdateAgent();
    CUpdateAgent(const CUpdateAgent&) = delete;
    CUpdateAgent& operator=(const CUpdateAgent&) = delete;

    // The options of the tool: the user's data folder ($XDG_DATA_HOME or ~/.local/share) + "Vireola/Update/",
    // the release key (and, under the test switch VIREOLA_UPDATER_TEST=1, the key in the file
    // VIREOLA_UPDATER_TEST_KEY names), the switch.
    static Options DefaultOptions();

    State GetState() const { return m_state; }
    void Check(const CCurVersionInfo& caller);
    bool IsNewer(CCurVersionInfo caller);
    bool GetUpdateInfo(std::u16string* lang, std::u16string* version) const;
    // E_FAIL, and nothing is fetched or run, when the update is not newer for the caller.
    HRESULT DownloadRequest(const CCurVersionInfo& caller);
    HRESULT CancelDownload();
    // E_FAIL, and nothing will run, unless the copy to run verifies; a package that does not is
    // deleted (state kDownloadFailed).
    HRESULT StartUpdate(const CCurVersionInfo& caller, DWORD callerProcessId);
    // Drops the request and the downloader, and waits for the installer thread.
    void CleanUp();
    std::string PackagePath() const { return m_options.updateFolder + "VireolaSetup.pkg"; }

    // HttpEventTarget (HTTP layer's thread).
    bool TryPin() override { return true; }
    void Unpin() override {}
    void OnHttpFinished(UINT32 id) override;
    void OnHttpError(UINT32 id, LONG number, BSTR description) override;

    // What the downloader's sink reports (any thread).
    enum class EventKind { kHttpFinished, kHttpFailed, kProgress, kComplete, kDownloadFailed };
    void Post(EventKind kind, UINT32 generation, ULONG a = 0, ULONG b = 0);

private:
    struct Event {
        EventKind kind;
        UINT32 generation;
        ULONG a, b;
    };
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void DrainEvents();

    void StartRequest();
    void Answer(const std::u16string* text);
    void DropRequest();
    void StartDownload();
    void DropDownloader();
    void OnComplete();
    void OnFailed();
    void PostToDownloadWindows(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    bool Verify();

    Options m_options;
    State m_state = kIdle;
    HWND m_window = nullptr;
    std::map<HWND, CCurVersionInfo> m_pendingChecks;
    std::map<HWND, bool> m_downloadWindows;
    std::unique_ptr<CRemoteVersionInfo> m_info;

    std::shared_ptr<HttpEventLink> m_link;
    std::shared_ptr<CWinHttpRequest> m_request;
    UINT32 m_requestId = 0;

    CComPtr<IHttpDownloader> m_downloader;
    CComPtr<IUnknown> m_downloaderSink;
    DWORD m_downloaderCookie = 0;
    UINT32 m_downloadGeneration = 0;

    std::thread m_installer;

    std::mutex m_eventsMutex;
    std::deque<Event> m_events;
};
