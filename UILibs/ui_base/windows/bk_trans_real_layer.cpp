#include "UILibs/ui_base/windows/bk_trans_real_layer.h"

#include "UILibs/ui_base/windows/bk_host_window.h"

namespace {

constexpr DWORD kFrameStyles =
    WS_MINIMIZE | WS_MAXIMIZE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;
constexpr UINT kApplyStyle = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;

}  // namespace

CBkTransRealLayer::CBkTransRealLayer(COLORREF colorKey, int layerActive)
    : m_crKey(colorKey), m_nLayerActive(layerActive) {}

CBkTransRealLayer::~CBkTransRealLayer() {
    ReleaseParts();
}

void CBkTransRealLayer::ReleaseParts() {
    WTL::CMessageLoop* loop = BkGetDialogContext().loop;
    if (m_bFilterAdded && loop)
        loop->RemoveMessageFilter(this);
    m_bFilterAdded = FALSE;
    if (m_hKeyBrush)
        DeleteObject(m_hKeyBrush);
    m_hKeyBrush = nullptr;
}

HWND CBkTransRealLayer::CreateLayerWindow(HWND owner) {
    if (m_hWnd)
        return m_hWnd;
    m_hWndOwner = owner;
    RECT rc{};
    const DWORD exStyle = WS_EX_LAYERED | (m_nLayerActive ? 0 : WS_EX_NOACTIVATE);
    return Create(owner, rc, nullptr, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, exStyle);
}

BOOL CBkTransRealLayer::_ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                              LRESULT& lResult, DWORD dwMsgMapID) {
    if (dwMsgMapID != 0)
        return FALSE;
    lResult = 0;
    switch (uMsg) {
        case WM_CREATE: {
            ModifyStyle(kFrameStyles, 0, kApplyStyle);
            if (!m_hKeyBrush)
                m_hKeyBrush = CreateSolidBrush(m_crKey);
            ::SetLayeredWindowAttributes(hWnd, m_crKey, 0, LWA_COLORKEY);
            WTL::CMessageLoop* loop = BkGetDialogContext().loop;
            if (loop && !m_bFilterAdded)
                m_bFilterAdded = loop->AddMessageFilter(this);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            // Static controls on the layer show the owner through their background.
            lResult = reinterpret_cast<LRESULT>(m_hKeyBrush);
            return TRUE;
        case WM_ERASEBKGND: {
            RECT rc;
            ::GetClientRect(hWnd, &rc);
            FillRect(reinterpret_cast<HDC>(wParam), &rc, m_hKeyBrush);
            lResult = 1;
            return TRUE;
        }
        case WM_DESTROY:
            ReleaseParts();
            return TRUE;
        case WM_KILLFOCUS:
            Notify(WM_KILLFOCUS);
            return TRUE;
        case WM_SYSCOMMAND:
            // The layer is part of its owner: closing or minimising it alone makes no sense.
            return (wParam & 0xFFF0) == SC_CLOSE || (wParam & 0xFFF0) == SC_MINIMIZE;
        default:
            break;
    }
    return BkReflectToChild(*this, uMsg, wParam, lParam, lResult);
}
