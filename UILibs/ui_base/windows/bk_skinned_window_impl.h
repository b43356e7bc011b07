// The native side that the skinned windows share (the dialog, the floating window and the layer of a
// translucent window): T's message map, _ProcessWindowMessage, runs with the window's handled flag
// kept around it, and the message filter aims the Tab, Enter and Esc keys that T's child controls do
// not claim at T::DialogKeyTarget() (the window itself unless T names another).
#pragma once

#include "UILibs/ui_base/windows/bk_host_window.h"
#include "platform/atl/atlapp.h"
#include "platform/atl/atlwin.h"

template <class T, class Traits = ATL::CWinTraits<0, 0>>
class CBkSkinnedWindowImpl : public ATL::CWindowImpl<T, ATL::CWindow, Traits>, public WTL::CMessageFilter {
public:
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override {
        return BkKeepHandledFlag(m_bHandled, [&] {
            return static_cast<T*>(this)->_ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult,
                                                                dwMsgMapID);
        });
    }
    BOOL PreTranslateMessage(MSG* msg) override {
        BkRetargetDialogKey(msg, this->m_hWnd, static_cast<T*>(this)->DialogKeyTarget());
        return FALSE;
    }
    HWND DialogKeyTarget() const { return this->m_hWnd; }

protected:
    BOOL m_bHandled = FALSE;
};
