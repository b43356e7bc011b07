/*
 * Loads the program's icons, routes the back window's messages, keeps the stacking list and
 * centres a dialog over its owner. The back window looks up the main window afresh for each
 * message of its own and leaves out the forwarding while there is none. The stacking list runs
 * from back to front: MoveToEnd changes only the list, and the windows themselves move when
 * RestoreZOrder is called next. It holds plain pointers and reads through them, so a listed dialog
 * has to outlive the list's use.
 */
#include "vireola/app/back_window.h"

#include <algorithm>

#include "platform/base/utf.h"
#include "platform/kernel/module.h"
#include "vireola/app/main_window.h"
#include "vireola/program_folders.h"

using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;

// The skin build draws the icon at each size beside the program; resource 131 is the fallback.
HICON LoadProgramIcon(int size) {
    const std::u16string path =
        GetModuleFolder() + u"icons/vireola_" + Utf8ToUtf16(std::to_string(size)) + u".png";
    if (auto icon =
            static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE)))
        return icon;
    // Neither load uses LR_SHARED, so either handle belongs to the caller, who frees it with
    // DestroyIcon.
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(131), IMAGE_ICON, size, size, 0));
}

CMainWindowBack::~CMainWindowBack() {
    // WM_SETICON does not hand over ownership, so the icons stay this object's to free.
    if (m_smallIcon)
        DestroyIcon(m_smallIcon);
    if (m_largeIcon)
        DestroyIcon(m_largeIcon);
}

void CMainWindowBack::OnCreated() {
    CBkDialog::OnCreated();
    m_smallIcon = LoadProgramIcon(16);
    m_largeIcon = LoadProgramIcon(32);
    if (m_smallIcon)
        ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    if (m_largeIcon)
        ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_largeIcon));
}

BOOL CMainWindowBack::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                           LRESULT& lResult, DWORD dwMsgMapID) {
    if (dwMsgMapID == 0) {
        CMainWindow* main = CMainWindow::Instance();
        switch (uMsg) {
            case WM_DISPLAYCHANGE:
                if (main)
                    ::PostMessageW(main->m_hWnd, UM_DISPLAY_CHANGED, 0, 0);
                lResult = 0;
                return TRUE;
            case WM_WINDOWPOSCHANGING: {
                auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
                if (main && !(pos->flags & SWP_NOMOVE)) {
                    RECT rc{};
                    ::GetWindowRect(main->m_hWnd, &rc);
                    pos->x = rc.left;
                    pos->y = rc.top;
                    // With the main window at (100, 50) and the element at left 8, top 30, the
                    // back window goes to (108, 80).
                    if (IBkWnd* picture = main->FindChildByCmdID(11001)) {
                        RECT element{};
                        picture->GetRect(&element);
                        pos->x += element.left;
                        pos->y += element.top;
                    }
                }
                break;
            }
            case WM_SYSCOMMAND:
                // The system uses the low four bits of wParam itself, so they are masked off:
                // 0xF063 still counts as SC_CLOSE, 0xF060.
                if ((wParam & 0xFFF0) == SC_CLOSE) {
                    if (main)
                        CloseFromBackWindow();
                    lResult = 0;
                    return TRUE;
                }
                break;
            default:
                break;
        }
    }
    return CBkDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

int CWndZOrderOpt::Add(CBkDialog* dialog) {
    if (!dialog || std::find(m_list.begin(), m_list.end(), dialog) != m_list.end())
        return 0;
    m_list.push_back(dialog);
    return 1;
}

int CWndZOrderOpt::MoveToEnd(CBkDialog* dialog) {
    auto it = std::find(m_list.begin(), m_list.end(), dialog);
    if (it == m_list.end())
        return 0;
    // push_back may reallocate and invalidate the iterator, so the erase has to come first.
    m_list.erase(it);
    m_list.push_back(dialog);
    return 1;
}

int CWndZOrderOpt::RestoreZOrder() {
    if (m_list.empty())
        return 0;
    // Each goes above the one before: a list of A, B, C ends with C in front. Entries without a
    // live window are skipped but stay listed.
    for (CBkDialog* dialog : m_list) {
        if (!dialog->m_hWnd || !::IsWindow(dialog->m_hWnd))
            continue;
        if (::IsWindowVisible(dialog->m_hWnd)) {
            dialog->ShowWindow(TRUE);
            ::SetWindowPos(dialog->m_hWnd, HWND_TOP, 0, 0, 0, 0, 0x53);
        } else {
            ::SetWindowPos(dialog->m_hWnd, HWND_TOP, 0, 0, 0, 0, 0x93);
        }
    }
    return 1;
}

// Centred over its owner, or over the work area of the nearest monitor when the owner cannot be seen.
void CEqWnd::OnCreated() {
    CBkDialog::OnCreated();
    RECT self{}, over{};
    ::GetWindowRect(m_hWnd, &self);
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    MONITORINFO info{sizeof(info)};
    GetMonitorInfoW(MonitorFromWindow(owner ? owner : m_hWnd, MONITOR_DEFAULTTONEAREST), &info);
    if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner))
        ::GetWindowRect(owner, &over);
    else
        over = info.rcWork;
    const int w = self.right - self.left, h = self.bottom - self.top;
    int x = (over.left + over.right - w) / 2, y = (over.top + over.bottom - h) / 2;
    // The upper limit is applied first and the lower last, so a dialog wider than the work area
    // keeps its left edge visible: work area 0 to 1000 and width 1200 give at most -200, then 0.
    x = std::max<int>(info.rcWork.left, std::min<int>(x, info.rcWork.right - w));
    y = std::max<int>(info.rcWork.top, std::min<int>(y, info.rcWork.bottom - h));
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
