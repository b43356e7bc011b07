// Another program's window shown inside one of ours (XEmbed on X11): an embed site covers a child
// window's client area; the other program puts its window into the site by the site's id.
//
// Differs from Windows, which has no such thing: the site is a native child window of the top-level
// window's native window, above what our windows draw there. Its place follows the child window when
// the window or one of its ancestors moves, sizes, shows, hides or changes parent, and when Place is
// called. Key events of the top-level window go to the embedded window while the site has the focus.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/backend.h"

namespace vireola::ui {

class EmbedSite {
public:
    ~EmbedSite();
    EmbedSite(const EmbedSite&) = delete;
    EmbedSite& operator=(const EmbedSite&) = delete;

    // The id to hand to the embedded program (an X window id).
    uint64_t Id() const;
    HWND CoveredWindow() const { return window_; }
    // Follows the window's client area and visibility now; true when anything changed.
    bool Place();
    // Keyboard focus into the embedded window (direction: 0 where it was, 1 first, 2 last) or out.
    void Focus(bool in, int direction);

private:
    friend std::unique_ptr<EmbedSite> CreateEmbedSite(HWND window, std::shared_ptr<EmbedSiteEvents> events);
    EmbedSite(HWND window, void* native) : window_(window), native_(native) {}

    HWND window_;
    void* native_;
    RECT rect_{};
    bool visible_ = false;
    bool placed_ = false;
};

// A site over the window's client area; null when the display system cannot embed (the headless
// backend) or the window's top-level window has no native window. The events arrive on a thread of
// the backend.
std::unique_ptr<EmbedSite> CreateEmbedSite(HWND window, std::shared_ptr<EmbedSiteEvents> events);

// Calls back on the window's thread, from its message loop, after the window or one of its ancestors
// showed, hid, moved, sized or changed parent, while the watch lives (on every backend): for work
// that waits until a window shows (IsWindowVisible tells). Made, used and destroyed on the window's
// thread.
class WindowWatch {
public:
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;
    HWND Watched() const { return window_; }
    void Changed() const { changed_(); }

private:
    friend std::unique_ptr<WindowWatch> WatchWindow(HWND window, std::function<void()> changed);
    WindowWatch(HWND window, std::function<void()> changed) : window_(window), changed_(std::move(changed)) {}

    HWND window_;
    std::function<void()> changed_;
};

std::unique_ptr<WindowWatch> WatchWindow(HWND window, std::function<void()> changed);

}  // namespace vireola::ui
