/*
 * Sends small usage reports as COM objects through the feedback manager. Each Send function goes
 * through Queue, which creates the sender and a report, lets a callback fill the report and then
 * adds it. No text is built at that moment: GetFeedbackContent calls the report's virtual Content
 * when the sender asks, and that joins the escaped fields behind a fixed type key. The Init
 * functions therefore copy their inputs into members, since the caller's pointers may be gone by
 * then.
 */
#include "vireola/online/usage_reports.h"

#include <algorithm>

#include "common/win_http_request.h"
#include "platform/base/format.h"
#include "platform/com/objbase.h"
#include "platform/com/task_text.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sysinfo.h"

namespace {

// A null pointer becomes an empty string, because constructing a std::u16string from null is
// undefined.
std::u16string Text(LPCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}

std::u16string Escaped(const std::u16string& text) {
    return EscapeUrlText(text.c_str());
}

// A failed creation is not reported here; the pointer stays null and Queue tests it. COM must
// already be initialised on the calling thread.
CComPtr<IFeedbackMgr> Sender() {
    CComPtr<IFeedbackMgr> sender;
    sender.CoCreateInstance(CLSID_FeedbackMgr, nullptr, CLSCTX_INPROC_SERVER);
    return sender;
}

// Makes a report and queues it once `fill` has filled it; S_FALSE when `fill` refuses.
template <class Report, class Fill>
HRESULT Queue(HRESULT noReport, Fill&& fill) {
    // The sender is made first, so without one the result is E_FAIL whatever noReport says and
    // `fill` is not run.
    CComPtr<IFeedbackMgr> sender = Sender();
    if (!sender)
        return E_FAIL;
    CComObject<Report>* report = nullptr;
    if (FAILED(CComObject<Report>::CreateInstance(&report)))
        return noReport;
    // CreateInstance returns an object with a reference count of zero. This takes the first
    // reference, so a report refused by `fill` is destroyed on return.
    CComPtr<IFeedbacker> held(report);
    if (!fill(report))
        return S_FALSE;
    sender->AddFeedbackObject(held);
    return S_OK;
}

}  // namespace

// For example, version 6.1 on 64 bits with "Service Pack 1" gives "6.1_x64_Service_Pack_1".
// Without a service pack the text ends in the underscore, "6.1_x64_".
std::u16string GetOSVersionString() {
    OSVERSIONINFOW version{};
    // The structure's size has to be set before the call, which rejects a structure of unknown
    // size.
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    // A 64-bit process, or a 32-bit one that the system runs on 64 bits.
    BOOL wow64 = FALSE;
    using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
    // Looked up at run time, so the program still loads where kernel32 lacks the function; wow64
    // then stays FALSE.
    if (HMODULE kernel = GetModuleHandleW(u"kernel32"))
        if (auto isWow64 = reinterpret_cast<IsWow64Fn>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process"))))
            isWow64(GetCurrentProcess(), &wow64);
    // Both tests are needed: a native 64-bit process gets FALSE from IsWow64Process, and a 32-bit
    // one has 4-byte pointers even on a 64-bit system.
    const bool x64 = sizeof(void*) == 8 || wow64;
    std::u16string text = vireola::FormatW(u"%u.%u_%s_%s", version.dwMajorVersion, version.dwMinorVersion,
                                           x64 ? u"x64" : u"x86", version.szCSDVersion);
    std::replace(text.begin(), text.end(), u' ', u'_');
    return text;
}

HRESULT CUsageReport::GetFeedbackContent(LPWSTR* content) {
    if (!content)
        return E_POINTER;
    *content = vireola::TaskTextCopy(Content());
    return *content ? S_OK : E_OUTOFMEMORY;
}

void CADInfoFeedbacker::InitFeedbacker(LPCWSTR adType, LPCWSTR actionType, LPCWSTR adInfo, LPCWSTR adUrl) {
    m_adType = Text(adType);
    m_actionType = Text(actionType);
    m_adInfo = Text(adInfo);
    m_adUrl = Text(adUrl);
}

std::u16string CADInfoFeedbacker::Content() {
    return u"&type=adinfo&adType=" + Escaped(m_adType) + u"&actionType=" + Escaped(m_actionType) +
           u"&adInfo=" + Escaped(m_adInfo) + u"&adUrl=" + Escaped(m_adUrl);
}

// This report stores nothing, so the system is queried each time the content is asked for.
std::u16string CBootFeedbacker::Content() {
    return u"&type=startup&os=" + Escaped(GetOSVersionString());
}

// With a null song or a failing getter m_songId keeps its value, which is empty in a new report.
void CSongIdFeedbacker::InitFeedbacker(ISongInfo* song) {
    LPWSTR id = nullptr;
    if (song && SUCCEEDED(song->get_SongID(&id)))
        m_songId = vireola::TakeTaskText(id);
}

std::u16string CEmptyLyricFeedbacker::Content() {
    return u"&type=empty_lyric&songid=" + Escaped(m_songId);
}

std::u16string CShareSongFeedbacker::Content() {
    return u"&type=share_song&songid=" + Escaped(m_songId);
}

HRESULT CUserLogInFeedbacker::InitFeedbacker(LPWSTR uid, LPWSTR utype, LONG bLoginSuc, LONG bAutoLogin) {
    m_uid = Text(uid);
    m_utype = Text(utype);
    m_loginSuc = bLoginSuc;
    m_autoLogin = bAutoLogin;
    return S_OK;
}

// The flags are LONGs, and any non-zero value goes out as 1. They are written in the opposite
// order to InitFeedbacker's parameters: automatic login first, then success.
std::u16string CUserLogInFeedbacker::Content() {
    return u"&type=login&uid=" + Escaped(m_uid) + u"&utype=" + Escaped(m_utype) +
           vireola::FormatW(u"&bauto=%d&blogin=%d", m_autoLogin ? 1 : 0, m_loginSuc ? 1 : 0);
}

HRESULT SendAdInfoFeedback(LPCWSTR adType, LPCWSTR actionType, LPCWSTR adInfo, LPCWSTR adUrl) {
    return Queue<CADInfoFeedbacker>(S_FALSE, [&](CADInfoFeedbacker* report) {
        report->InitFeedbacker(adType, actionType, adInfo, adUrl);
        return true;
    });
}

HRESULT SendBootFeedback() {
    return Queue<CBootFeedbacker>(E_FAIL, [](CBootFeedbacker*) { return true; });
}

HRESULT SendEmptyLyricFeedback(ISongInfo* song) {
    return Queue<CEmptyLyricFeedbacker>(S_FALSE, [song](CEmptyLyricFeedbacker* report) {
        report->InitFeedbacker(song);
        return true;
    });
}

HRESULT SendShareSongFeedback(ISongInfo* song) {
    return Queue<CShareSongFeedbacker>(S_FALSE, [song](CShareSongFeedbacker* report) {
        report->InitFeedbacker(song);
        // The refusal comes after the sender and the report exist, so a null song without a sender
        // answers E_FAIL, not S_FALSE.
        return song != nullptr;
    });
}

HRESULT SendUserLogInFeedback(LPCWSTR uid, LPCWSTR utype, LONG bAutoLogin) {
    return Queue<CUserLogInFeedbacker>(E_FAIL, [&](CUserLogInFeedbacker* report) {
        // The temporaries made by Text live until the call ends, which is long enough because
        // InitFeedbacker copies both texts. It does not write through the pointers, so the casts
        // change nothing.
        report->InitFeedbacker(const_cast<LPWSTR>(Text(uid).c_str()), const_cast<LPWSTR>(Text(utype).c_str()),
                               1, bAutoLogin);
        return true;
    });
}
