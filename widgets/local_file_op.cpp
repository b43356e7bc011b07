#include "widgets/local_file_op.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "interfaces/file.h"
#include "platform/base/utf.h"
#include "platform/base/wide_string.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/com/task_text.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dialog_hooks.h"
#include "platform/ui/winuser.h"

namespace vireola::widgets {
namespace {

CComPtr<IUserStateSettings> UserState() {
    CComPtr<IAppSettings> settings;
    CComPtr<IUserStateSettings> state;
    if (SUCCEEDED(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER)))
        settings->GetUserStateSettings(&state);
    return state;
}

// A folder the user state remembers; empty without one.
std::u16string Remembered(IUserStateSettings* state, HRESULT (IUserStateSettings::*get)(LPWSTR*)) {
    LPWSTR folder = nullptr;
    if (state)
        (state->*get)(&folder);
    return vireola::TakeTaskText(folder);
}

// Shows the wait cursor while it lives and puts the previous one back.
class WaitCursor {
public:
    WaitCursor() : m_previous(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(m_previous); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR m_previous;
};

void StopDialog(CComPtr<IProgressDialog>& dialog) {
    if (dialog) {
        dialog->StopProgressDialog();
        dialog.Release();
    }
}

// How often the reading of added files wakes the window for its progress.
constexpr auto kProgressInterval = std::chrono::milliseconds(16);

// The open-file dialog's buffer: room for thousands of chosen names.
constexpr DWORD kChosenFilesBuffer = 1u << 20;

int CALLBACK SelectStartingFolder(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
    if (msg == BFFM_INITIALIZED && data)
        SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

// Work of this component off the user-interface thread: in the multithreaded apartment, beside the
// thread's message loop, so that walking folders and reading files never holds the windows up.
void RunBeside(HWND owner, const std::function<void(const std::function<void()>& wake)>& work,
               const std::function<void()>& turn) {
    vireola::ui::RunBeside(
        owner,
        [&](const std::function<void()>& wake) {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            work(wake);
            CoUninitialize();
        },
        turn);
}

}  // namespace

std::u16string BuildOpenFilter(const std::u16string& types,
                               const std::function<std::u16string(const std::u16string&)>& translate) {
    std::u16string filter;
    size_t start = 0;
    while (start <= types.size()) {
        size_t end = types.find(u'|', start);
        if (end == std::u16string::npos)
            end = types.size();
        if (end > start) {
            filter += translate(types.substr(start, end - start));
            filter += u'\0';
        }
        start = end + 1;
    }
    filter += u'\0';
    return filter;
}

std::vector<std::u16string> SplitChosenFiles(const char16_t* buffer) {
    std::vector<std::u16string> texts;
    for (const char16_t* at = buffer; at && *at; at += texts.back().size() + 1)
        texts.emplace_back(at);
    if (texts.size() <= 1)
        return texts;
    std::u16string folder = texts.front();
    if (folder.back() != u'/')
        folder += u'/';
    std::vector<std::u16string> paths;
    for (size_t i = 1; i < texts.size(); ++i)
        paths.push_back(folder + texts[i]);
    return paths;
}

std::u16string FolderOfPath(const std::u16string& path) {
    const size_t slash = path.find_last_of(u'/');
    if (slash == std::u16string::npos)
        return std::u16string();
    return slash == 0 ? u"/" : path.substr(0, slash);
}

}  // namespace vireola::widgets

using namespace vireola::widgets;

// What the work off the user-interface thread and that thread tell each other.
struct CLocalFileOp::Shared {
    std::mutex mutex;
    std::condition_variable answered;
    std::u16string current;  // the path in hand
    DWORD done = 0;          // paths read
    enum class Question { kNone, kAsked, kYes, kNo } question = Question::kNone;
    std::atomic<bool> stop{false};

    void Report(const std::u16string& path, DWORD count) {
        std::lock_guard<std::mutex> lock(mutex);
        current = path;
        done = count;
    }
};

HRESULT CLocalFileOp::FinalConstruct() {
    CComPtr<ISoundCore> core;
    HRESULT hr = core.CoCreateInstance(CLSID_SoundCore, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
    LPWSTR types = nullptr;
    core->FormatSupportedTypes(&types);
    const std::u16string typeText = vireola::TakeTaskText(types);

    CComPtr<IAppSettings> settings;
    hr = settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
    hr = settings->GetResourceSettings(&m_resources);
    if (FAILED(hr))
        return hr;
    m_filter = BuildOpenFilter(typeText, [this](const std::u16string& key) { return Text(key.c_str()); });
    return S_OK;
}

std::u16string CLocalFileOp::Text(LPCWSTR key) const {
    LPWSTR text = nullptr;
    if (!m_resources || FAILED(m_resources->GetText(key, &text)))
        return std::u16string();
    return vireola::TakeTaskText(text);
}

HRESULT CLocalFileOp::AddLocalFilesToSongListOp(INT_PTR parentHWND, ISongList* songList) {
    CComPtr<IUserStateSettings> state = UserState();
    const std::u16string lastFolder = Remembered(state, &IUserStateSettings::get_LastFilesFolder);

    std::u16string buffer(kChosenFilesBuffer, u'\0');
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = GetActiveWindow();
    ofn.lpstrFilter = m_filter.c_str();
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = kChosenFilesBuffer;
    ofn.lpstrInitialDir = lastFolder.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameW(&ofn))
        return S_FALSE;

    WaitCursor wait;
    const std::vector<std::u16string> paths = SplitChosenFiles(buffer.c_str());
    if (state && !paths.empty())
        state->put_LastFilesFolder(FolderOfPath(paths.front()).c_str());
    return Adding(paths, reinterpret_cast<HWND>(parentHWND), songList);
}

HRESULT CLocalFileOp::AddLocalFolderToSongListOp(INT_PTR parentHWND, ISongList* songList) {
    CComPtr<IUserStateSettings> state = UserState();
    const std::u16string lastFolder = Remembered(state, &IUserStateSettings::get_LastAddFolder);

    BROWSEINFOW info = {};
    info.hwndOwner = GetActiveWindow();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    if (!lastFolder.empty()) {
        info.lpfn = SelectStartingFolder;
        info.lParam = reinterpret_cast<LPARAM>(lastFolder.c_str());
    }
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen)
        return S_FALSE;
    char16_t folder[MAX_PATH] = {};
    const BOOL named = SHGetPathFromIDListW(chosen, folder);
    ILFree(chosen);
    if (!named)
        return S_FALSE;

    WaitCursor wait;
    std::vector<std::u16string> files;
    const HWND parent = reinterpret_cast<HWND>(parentHWND);
    const HRESULT hr = ScanFolder(folder, parent, &files);
    if (hr != S_OK)
        return hr;
    if (state)
        state->put_LastAddFolder(folder);
    return Adding(files, parent, songList);
}

HRESULT CLocalFileOp::StartDialog(HWND parent, LPCWSTR titleKey, DWORD flags,
                                  CComPtr<IProgressDialog>& dialog) {
    CComPtr<IProgressDialog> created;
    HRESULT hr = created.CoCreateInstance(CLSID_ProgressDialog, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
    created->SetTitle(Text(titleKey).c_str());
    hr = created->StartProgressDialog(parent, nullptr, PROGDLG_NOTIME | PROGDLG_NOMINIMIZE | flags, nullptr);
    if (FAILED(hr))
        return hr;
    dialog = created;
    return S_OK;
}

HRESULT CLocalFileOp::ScanFolder(const std::u16string& root, HWND parent,
                                 std::vector<std::u16string>* files) {
    Shared shared;
    HRESULT result = S_OK;
    // The walk asks the user-interface thread before it goes on in a very large folder.
    auto turn = [&] {
        std::unique_lock<std::mutex> lock(shared.mutex);
        if (shared.question == Shared::Question::kAsked) {
            lock.unlock();
            const std::u16string title = Text(u"scanning_file_dlg_too_many_files_tip_title_text");
            const std::u16string text = Text(u"scanning_file_dlg_too_many_files_tip_text");
            const bool go = MessageBoxW(GetActiveWindow(), text.c_str(), title.c_str(),
                                        MB_YESNO | MB_ICONINFORMATION) == IDYES &&
                            SUCCEEDED(StartDialog(parent, u"scanning_file_dlg_title_text",
                                                  PROGDLG_MARQUEEPROGRESS, m_scanningDialog));
            lock.lock();
            shared.question = go ? Shared::Question::kYes : Shared::Question::kNo;
            if (!go)
                shared.stop = true;
            shared.answered.notify_all();
        }
        const std::u16string current = shared.current;
        lock.unlock();
        if (!m_scanningDialog)
            return;
        if (m_scanningDialog->HasUserCancelled()) {
            shared.stop = true;
            StopDialog(m_scanningDialog);
        } else if (!current.empty()) {
            m_scanningDialog->SetLine(2, current.c_str(), TRUE, nullptr);
        }
    };
    RunBeside(
        parent, [&](const std::function<void()>& wake) { result = Walk(root, shared, wake, files); }, turn);
    StopDialog(m_scanningDialog);
    if (FAILED(result))
        return result;
    return shared.stop ? S_FALSE : S_OK;
}

HRESULT CLocalFileOp::Walk(const std::u16string& root, Shared& shared, const std::function<void()>& wake,
                           std::vector<std::u16string>* files) {
    CComPtr<ISoundCore> core;
    const HRESULT hr = core.CoCreateInstance(CLSID_SoundCore, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
    // Folders are known by device and inode, so a symbolic link back up the tree (or to a folder
    // already walked) is not entered again.
    std::set<std::pair<dev_t, ino_t>> seen;
    auto firstVisit = [&seen](const std::string& path) {
        struct stat info;
        return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
               seen.emplace(info.st_dev, info.st_ino).second;
    };

    std::deque<std::string> queue;
    const std::string start = vireola::PathToBytes(root);
    if (firstVisit(start))
        queue.push_back(start);
    ULONGLONG entries = 0;
    while (!queue.empty() && !shared.stop) {
        std::string folder = std::move(queue.front());
        queue.pop_front();
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            continue;
        if (folder.back() != '/')
            folder += '/';
        // Each folder's entries in the order a file manager shows them, so an album lands in track
        // order; of names that compare equal, the byte order decides.
        struct Entry {
            std::string name;
            std::u16string wide;
            unsigned char type;
        };
        std::vector<Entry> listed;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                listed.push_back({name, vireola::PathFromBytes(name), entry->d_type});
        }
        closedir(dir);
        std::sort(listed.begin(), listed.end(), [](const Entry& a, const Entry& b) {
            const int order = StrCmpLogicalW(a.wide.c_str(), b.wide.c_str());
            return order != 0 ? order < 0 : a.name < b.name;
        });
        for (const Entry& entry : listed) {
            const std::string& name = entry.name;
            if (++entries == kEntriesBeforePrompt) {
                std::unique_lock<std::mutex> lock(shared.mutex);
                shared.question = Shared::Question::kAsked;
                wake();
                shared.answered.wait(lock, [&] { return shared.question != Shared::Question::kAsked; });
            }
            if (shared.stop)
                break;
            const std::string path = folder + name;
            const std::u16string widePath = vireola::PathFromBytes(path);
            shared.Report(widePath, static_cast<DWORD>(files->size()));
            wake();
            bool isFolder = entry.type == DT_DIR;
            bool isFile = entry.type == DT_REG;
            if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
                struct stat info;
                if (stat(path.c_str(), &info) == 0) {
                    isFolder = S_ISDIR(info.st_mode);
                    isFile = S_ISREG(info.st_mode);
                }
            }
            if (isFolder) {
                if (firstVisit(path))
                    queue.push_back(path);
            } else if (isFile && core->IsFileSupported(widePath.c_str()) == S_OK) {
                files->push_back(widePath);
                if (files->size() > kMostFiles) {
                    queue.clear();
                    break;
                }
            }
        }
    }
    return S_OK;
}

HRESULT CLocalFileOp::Adding(const std::vector<std::u16string>& paths, HWND parent, ISongList* songList) {
    if (paths.empty())
        return S_OK;
    const DWORD total = static_cast<DWORD>(paths.size());
    if (paths.size() > kQuietAdd &&
        SUCCEEDED(StartDialog(parent, u"add_files_dlg_title_text", 0, m_addingDialog)))
        m_addingDialog->Timer(PDTIMER_RESET, nullptr);

    // The files are read beside the user-interface thread, which shows how far the reading is.
    Shared shared;
    HRESULT result = S_OK;
    std::vector<CComPtr<IUnknown>> songs;
    DWORD shown = 0;
    auto turn = [&] {
        if (!m_addingDialog || shared.stop)
            return;
        if (m_addingDialog->HasUserCancelled()) {
            shared.stop = true;
            return;
        }
        std::unique_lock<std::mutex> lock(shared.mutex);
        const DWORD done = shared.done;
        const std::u16string current = shared.current;
        lock.unlock();
        if (done == shown)
            return;
        shown = done;
        m_addingDialog->SetProgress(done, total);
        m_addingDialog->SetLine(2, current.c_str(), TRUE, nullptr);
    };
    auto read = [&](const std::function<void()>& wake) {
        // The window is woken for the progress at most once a frame: a wake per file costs the window's
        // thread more than the reading costs this one (the end is shown once the reading returns).
        auto lastWake = std::chrono::steady_clock::now();
        // One reader of records for all the files.
        CComPtr<IAudioFileInfo> info;
        if (total > 0 && FAILED(info.CoCreateInstance(CLSID_AudioFileInfo, nullptr, CLSCTX_INPROC_SERVER))) {
            result = E_FAIL;
            return;
        }
        for (DWORD i = 0; i < total && !shared.stop; ++i) {
            if (SUCCEEDED(info->Parse(paths[i].c_str()))) {
                CComPtr<ISongInfo> song;
                info->GetSongInfo(&song);
                if (song)
                    songs.emplace_back(song);
            }
            shared.Report(paths[i], i + 1);
            const auto now = std::chrono::steady_clock::now();
            if (now - lastWake >= kProgressInterval) {
                lastWake = now;
                wake();
            }
        }
    };
    RunBeside(parent, read, turn);
    if (FAILED(result) || shared.stop) {
        StopDialog(m_addingDialog);
        return FAILED(result) ? result : S_FALSE;
    }
    if (m_addingDialog) {
        m_addingDialog->SetProgress(total, total);
        m_addingDialog->SetLine(2, Text(u"add_files_dlg_final_text").c_str(), FALSE, nullptr);
    }
    if (!songs.empty() && songList) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(songs.size()));
        if (array) {
            for (LONG i = 0; i < static_cast<LONG>(songs.size()); ++i)
                SafeArrayPutElement(array, &i, songs[i].p);
            LONG key = -1;
            songList->AddSongs(array, &key);
            SafeArrayDestroy(array);
        }
    }
    StopDialog(m_addingDialog);
    return S_OK;
}

OBJECT_ENTRY_AUTO(CLSID_LocalFileOp, CLocalFileOp)
