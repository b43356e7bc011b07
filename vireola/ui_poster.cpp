#include "vireola/ui_poster.h"

#include "platform/kernel/thread.h"

namespace {

constexpr char16_t kClassName[] = u"VireolaUiPoster";
constexpr UINT kRunQueued = WM_APP + 0x31;

}  // namespace

std::shared_ptr<CUiPoster> CUiPoster::Create() {
    static const ATOM registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &CUiPoster::WindowProc;
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc);
    }();
    if (!registered)
        return nullptr;
    std::shared_ptr<CUiPoster> poster(new CUiPoster());
    poster->m_thread = GetCurrentThreadId();
    poster->m_window =
        CreateWindowExW(0, kClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!poster->m_window)
        return nullptr;
    // The window's own weak hold: it runs calls only while the poster lives, and frees it at its end.
    SetWindowLongPtrW(poster->m_window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(new std::weak_ptr<CUiPoster>(poster)));
    return poster;
}

CUiPoster::~CUiPoster() {
    if (!m_window)
        return;
    if (GetCurrentThreadId() == m_thread)
        DestroyWindow(m_window);
    else
        PostMessageW(m_window, WM_CLOSE, 0, 0);
}

void CUiPoster::Post(std::function<void()> call) {
    bool first;
    {
        std::lock_guard lock(m_lock);
        first = m_queue.empty();
        m_queue.push_back(std::move(call));
    }
    if (first)
        PostMessageW(m_window, kRunQueued, 0, 0);
}

void CUiPoster::RunQueued() {
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(m_lock);
            if (m_queue.empty())
                return;
            call = std::move(m_queue.front());
            m_queue.pop_front();
        }
        call();
    }
}

LRESULT CALLBACK CUiPoster::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* weak = reinterpret_cast<std::weak_ptr<CUiPoster>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case kRunQueued:
            if (weak)
                if (std::shared_ptr<CUiPoster> poster = weak->lock())
                    poster->RunQueued();
            return 0;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            delete weak;
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
