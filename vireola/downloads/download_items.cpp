/*
 * Runs song downloads with their lyric requests, and converts download items to and from XML text.
 * A downloading item is polled: RefreshState takes the task's state and whatever the lyric sink
 * has recorded from the request's thread. A completed task is held until its lyric has arrived or
 * failed, then released by StopTask. StopTask also ends the lyric request through FinishLyric,
 * which writes the lyric file if there is one to write.
 */
#include "vireola/downloads/download_items.h"

#include <locale.h>
#include <time.h>

#include "common/file_names.h"
#include "platform/atl/atlcom.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/task_text.h"
#include "platform/kernel/file.h"
#include "platform/kernel/handle.h"
#include "platform/shell/shlobj.h"
#include "vireola/downloads/download_lists_db.h"

// Goes up where m_task is set and down where it is released; a new path doing either must adjust
// the count too.
LONG RunningDownloadTaskCount = 0;
LONG AutoDownloadLyricFlag = 1;

namespace {

constexpr ULONG kLyricPiece = 8192;

// Today's local date in the short form of the user's locale, at most 20 characters.
std::u16string Today() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[64] = {};
    // The user's locale, read once: loading it costs more than the rest.
    static const locale_t user = newlocale(LC_ALL_MASK, "", nullptr);
    // A date that does not fit the buffer gives length 0 and so an empty string. Without a user
    // locale the process's current one is used.
    const size_t length =
        user ? strftime_l(text, sizeof text, "%x", &local, user) : strftime(text, sizeof text, "%x", &local);
    std::u16string date = vireola::Utf8ToUtf16(std::string(text, length));
    if (date.size() > 20)
        date.resize(20);
    return date;
}

using vireola::TakeTaskText;
using vireola::TaskTextCopy;

// The song record's XML, or "" without one.
std::u16string SongXml(ISongInfo* song) {
    CComQIPtr<IPersistXML> persist(song);
    LPWSTR xml = nullptr;
    if (!persist || FAILED(persist->SaveToXML(&xml)))
        return {};
    return TakeTaskText(xml);
}

}  // namespace

// A dot counts as the start of an extension only after the last slash: "/m/song.mp3" gives
// "/m/song.lrc", while "/m/a.b/song" gives "/m/a.b/song.lrc".
std::u16string LyricPathOf(const std::u16string& songPath) {
    const size_t slash = songPath.rfind(u'/');
    const size_t dot = songPath.rfind(u'.');
    const bool hasExtension = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
    return (hasExtension ? songPath.substr(0, dot) : songPath) + u".lrc";
}

// ---- CDownloadItem ----

CDownloadItem::CDownloadItem(ISongInfo* song) : m_song(song) {}

CDownloadItem::~CDownloadItem() = default;

HRESULT CDownloadItem::SaveXml(LPWSTR* text) {
    if (!text)
        return E_POINTER;
    CComQIPtr<IPersistXML> persist(m_song);
    if (persist)
        persist->SaveToXML(text);
    return S_OK;
}

HRESULT CDownloadItem::LoadXml(LPCWSTR text) {
    if (!m_song)
        m_song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER);
    CComQIPtr<IPersistXML> persist(m_song);
    if (persist)
        persist->LoadFromXML(text);
    return S_OK;
}

// Takes the getter as a member pointer, so the text accessors share one path; a missing record and
// a failed getter both give "". The raw pointer m_song.p is needed because ->* does not go through
// the smart pointer.
std::u16string CDownloadItem::SongText(HRESULT (ISongInfo::*get)(LPWSTR*)) const {
    LPWSTR text = nullptr;
    if (!m_song || FAILED((m_song.p->*get)(&text)))
        return {};
    return TakeTaskText(text);
}

std::u16string CDownloadItem::Title() const {
    return SongText(&ISongInfo::get_SongTitle);
}

std::u16string CDownloadItem::Artists() const {
    return SongText(&ISongInfo::get_SongArtists);
}

std::u16string CDownloadItem::LyricUrl() const {
    return SongText(&ISongInfo::get_LyricURL);
}

std::u16string CDownloadItem::LocalFilePath() const {
    return SongText(&ISongInfo::get_LocalFilePath);
}

// "/m/a/song.mp3" gives "/m/a/"; a path without a slash gives "", which StartTask refuses.
std::u16string CDownloadItem::Folder() const {
    const std::u16string path = LocalFilePath();
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

bool CDownloadItem::IsSameSong(ISongInfo* other) const {
    if (!other || !m_song)
        return false;
    LPWSTR id = nullptr;
    other->get_SongFileID(&id);
    return TakeTaskText(id) == SongText(&ISongInfo::get_SongFileID);
}

// ---- CDownloadingItem ----

// Keeps what the lyric request reports until the item takes it on its own thread: the request's
// events come from its HTTP thread, and may come after the item is gone.
class CDownloadingItem::LyricSink : public CComObjectRootEx<CComMultiThreadModel>,
                                    public ILyricRequestEvents {
public:
    BEGIN_COM_MAP(LyricSink)
    COM_INTERFACE_ENTRY(ILyricRequestEvents)
    END_COM_MAP()

    HRESULT OnRequestReadyStateChange(LONG state) override {
        if (state == 4)
            result.store(1);
        return S_OK;
    }
    HRESULT OnRequestError() override {
        result.store(2);
        return S_OK;
    }

    std::atomic<LONG> result{0};  // 0 nothing yet, 1 the lyric is there, 2 it failed
};

CDownloadingItem::CDownloadingItem(ISongInfo* song) : CDownloadItem(song) {}

CDownloadingItem::~CDownloadingItem() {
    // Whatever the state: the task's running slot is given back and the lyric request let go.
    StopTask();
}

// Once a result is taken it stays: a later event from the request cannot turn a 1 into a 2.
void CDownloadingItem::TakeLyricResult() {
    if (m_lyricSink && m_lyricState == 0)
        m_lyricState = m_lyricSink->result.load();
}

LONG CDownloadingItem::RefreshState() {
    if (!m_task)
        return m_state;
    m_state = m_task->GetState();
    TakeLyricResult();
    if (m_state == DOWN_TASK_ERROR) {
        StopTask();
    } else if (m_state == DOWN_TASK_COMPLETED) {
        // With a lyric request still at 0, neither branch runs and the task is kept for the next
        // poll.
        if (!m_lyric) {
            StopTask();
        } else if (m_lyricState == 1 || m_lyricState == 2) {
            // Done while m_task is still held, so the final path can come from the task; the
            // FinishLyric call inside StopTask then finds no request and returns.
            FinishLyric();
            StopTask();
        }
    }
    return m_state;
}

void CDownloadingItem::RefreshProgress() {
    RefreshState();
    // RefreshState may have just released the task, so the test comes after it; the percentage
    // then keeps the last value read.
    if (!m_task)
        return;
    m_percentage = m_task->GetDownloadPercentage();
    if (m_percentage == 100 && m_lyric)
        m_percentage = 99;
}

void CDownloadingItem::StartTask() {
    // A restart drops the old task without StopTask, so a lyric request under way survives, and
    // the m_lyric test further down prevents a second one.
    if (m_task) {
        m_task->StopTask();
        m_task.Release();
        --RunningDownloadTaskCount;
    }
    m_state = DOWN_TASK_DOWNLOADING;
    // The path decides where files are made: it must name its folder plainly.
    const std::u16string path = LocalFilePath();
    const std::u16string folder = Folder();
    const int made = IsPlainAbsolutePath(path) && !folder.empty()
                         ? SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr)
                         : ERROR_BAD_PATHNAME;
    // SHCreateDirectoryExW returns a Win32 code, not an HRESULT; a folder that already exists will
    // do.
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
        m_state = DOWN_TASK_ERROR;
        return;
    }
    // The task stays local until each step has succeeded, so a failure leaves m_task null and the
    // running count untouched.
    CComPtr<IDownloadTask> task;
    if (FAILED(task.CoCreateInstance(CLSID_DownloadTask, nullptr, CLSCTX_INPROC_SERVER)) ||
        FAILED(task->InitDownloadTask(m_song)) || FAILED(task->PreStartTask()) ||
        FAILED(task->StartTask2(const_cast<LPWSTR>(u"")))) {
        m_state = DOWN_TASK_ERROR;
        return;
    }
    m_task = task;
    ++RunningDownloadTaskCount;
    // A nonzero lyric state means the lyric was already handled, such as 4 restored by LoadXml, so
    // it is not requested again.
    if (!AutoDownloadLyricFlag || m_lyricState != 0 || m_lyric)
        return;
    CComObject<LyricSink>* sink = nullptr;
    if (FAILED(m_lyric.CoCreateInstance(CLSID_LyricRequest, nullptr, CLSCTX_INPROC_SERVER)) ||
        FAILED(CComObject<LyricSink>::CreateInstance(&sink))) {
        // No lyric this time; the song goes on.
        m_lyric.Release();
        m_lyricState = 2;
        return;
    }
    // CreateInstance returns an object with no references; this assignment takes the first one and
    // keeps the raw m_lyricSink valid.
    m_lyricSinkHeld = sink->GetUnknown();
    m_lyricSink = sink;
    // The sink is connected before the request is sent, so that no event is missed.
    AtlAdvise(m_lyric, m_lyricSinkHeld, __uuidof(ILyricRequestEvents), &m_lyricCookie);
    const std::u16string url = LyricUrl();
    m_lyric->RequestLyric(const_cast<LPWSTR>(url.c_str()));
}

void CDownloadingItem::StopTask() {
    if (m_task) {
        m_task->StopTask();
        // This tests the state last stored in m_state, not the task's current one. The path must
        // be copied before the release, as FinishLyric then has only the song record to read it
        // from.
        if (m_state == DOWN_TASK_COMPLETED) {
            // The copy may have chosen a numbered name.
            CComPtr<ISongInfo> done;
            LPWSTR path = nullptr;
            if (SUCCEEDED(m_task->GetDownloadSongInfo(&done)) && SUCCEEDED(done->get_LocalFilePath(&path)) &&
                m_song)
                m_song->put_LocalFilePath(path ? path : u"");
            CoTaskMemFree(path);
        }
        m_task.Release();
        --RunningDownloadTaskCount;
    }
    // Runs even without a task, so a lyric request left on its own is dropped too.
    FinishLyric();
}

void CDownloadingItem::FinishLyric() {
    if (!m_lyric)
        return;
    TakeLyricResult();
    if (m_lyricState == 1) {
        // Beside the file the song finally went to.
        std::u16string path = LocalFilePath();
        // While the task is held, its own record names the final file, because StopTask has not
        // yet copied that path to m_song. Otherwise the path from LocalFilePath stands.
        CComPtr<ISongInfo> done;
        LPWSTR finalPath = nullptr;
        if (m_task && m_task->GetState() == DOWN_TASK_COMPLETED &&
            SUCCEEDED(m_task->GetDownloadSongInfo(&done)) && SUCCEEDED(done->get_LocalFilePath(&finalPath)))
            path = TakeTaskText(finalPath);
        CComPtr<IUnknown> data;
        CComPtr<IStream> stream;
        if (SUCCEEDED(m_lyric->GetResponseStream(&data)) && data)
            data->QueryInterface(&stream);
        if (!stream || !IsPlainAbsolutePath(path)) {
            m_lyricState = 2;
        } else {
            HANDLE file = CreateFileW(LyricPathOf(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                BYTE piece[kLyricPiece];
                ULONG got = 0;
                DWORD written = 0;
                // The condition does the copying. It ends at the end of the stream, on a failed
                // read or on a short write; 20000 bytes could go as 8192, 8192 and 3616.
                while (SUCCEEDED(stream->Read(piece, kLyricPiece, &got)) && got > 0 &&
                       WriteFile(file, piece, got, &written, nullptr) && written == got) {
                }
                CloseHandle(file);
            }
            m_lyricState = 4;
        }
    }
    // Events are disconnected before the request and the sink are released. A lyric state still at
    // 0 stays 0, so a later StartTask can request the lyric again.
    if (m_lyricCookie)
        AtlUnadvise(m_lyric, __uuidof(ILyricRequestEvents), m_lyricCookie);
    m_lyricCookie = 0;
    m_lyric->ClearLastRequest();
    m_lyric.Release();
    m_lyricSinkHeld.Release();
    m_lyricSink = nullptr;
}

HRESULT CDownloadingItem::StoredXml(LPWSTR* text) {
    if (!text)
        return E_POINTER;
    RefreshProgress();
    *text = TaskTextCopy(MakeDownloadingItemXml(m_state, m_percentage, m_lyricState, SongXml(m_song)));
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CDownloadingItem::SaveXml(LPWSTR* text) {
    // StoredXml must stay overridden in this class: the base version calls SaveXml, and the two
    // would call each other without end.
    if (const HRESULT hr = StoredXml(text); FAILED(hr))
        return hr;
    // StoredXml has just refreshed m_state, so an item that completed or failed meanwhile keeps
    // that state.
    if (m_state == DOWN_TASK_DOWNLOADING) {
        StopTask();
        m_state = DOWN_TASK_STOPPED;
    }
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CDownloadingItem::LoadXml(LPCWSTR text) {
    // The same text is read twice, first for the song record and then for the item's own fields;
    // for the second, null counts as empty.
    CDownloadItem::LoadXml(text);
    ReadDownloadingItemXml(text ? text : u"", &m_state, &m_percentage, &m_lyricState);
    return S_OK;
}

// ---- CDownloadedItem ----

CDownloadedItem::CDownloadedItem(ISongInfo* song) : CDownloadItem(song), m_date(Today()) {}

// Changes nothing in the item, so the inherited StoredXml, which calls this, can serve for saves
// while running.
HRESULT CDownloadedItem::SaveXml(LPWSTR* text) {
    if (!text)
        return E_POINTER;
    *text = TaskTextCopy(MakeDownloadedItemXml(m_date, SongXml(m_song)));
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CDownloadedItem::LoadXml(LPCWSTR text) {
    CDownloadItem::LoadXml(text);
    ReadDownloadedItemXml(text ? text : u"", &m_date);
    return S_OK;
}
