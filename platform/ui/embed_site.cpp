/*
 * Keeps native embed sites aligned with the child windows they cover, and runs callbacks for
 * watched windows. Sites and watches register themselves in two lists guarded by the window lock.
 * When a window changes, EmbedSitesFollowLocked, called with that lock held, queues work to the
 * thread of each affected window. The queued work checks the list again before it touches the
 * object, then calls Place or the callback after its guard has ended.
 */
#include "platform/ui/embed.h"

#include <algorithm>
#include <vector>

#include "platform/ui/ui_internal.h"

namespace vireola::ui {
namespace {

// The live sites (under the window lock).
std::vector<EmbedSite*>& Sites() {
    // Allocated once and not deleted, so the list outlives static destructors and a site destroyed
    // late in shutdown can still unregister.
    static auto* sites = new std::vector<EmbedSite*>;
    return *sites;
}

bool LiveLocked(EmbedSite* site) {
    return std::find(Sites().begin(), Sites().end(), site) != Sites().end();
}

// The live window watches (under the window lock).
std::vector<WindowWatch*>& Watches() {
    static auto* watches = new std::vector<WindowWatch*>;
    return *watches;
}

// Whether changed is window or one of its ancestors.
bool UnderLocked(HWND window, Window* changed) {
    Window* w = FindWindowLocked(window);
    // Climbs the parent chain. With button B in panel P, a change to P matches B, but a change to
    // B does not match P. A missing window yields false.
    while (w && w != changed)
        w = w->parent ? FindWindowLocked(w->parent) : nullptr;
    return w != nullptr;
}

}  // namespace

void EmbedSitesFollowLocked(Window* changed) {
    for (WindowWatch* watch : Watches()) {
        if (!UnderLocked(watch->Watched(), changed))
            continue;
        // The lambda holds a bare pointer, so it must find the watch in the list before using it.
        RunOnWindowThreadLocked(watch->Watched(), [watch] {
            {
                Guard g(Mutex());
                if (std::find(Watches().begin(), Watches().end(), watch) == Watches().end())
                    return;
            }
            watch->Changed();
        });
    }
    for (EmbedSite* site : Sites()) {
        const HWND window = site->CoveredWindow();
        if (!UnderLocked(window, changed))
            continue;
        // A site lives and ends on its window's thread: still registered there, it is still there.
        RunOnWindowThreadLocked(window, [site] {
            {
                Guard g(Mutex());
                if (!LiveLocked(site))
                    return;
            }
            site->Place();
        });
    }
}

std::unique_ptr<EmbedSite> CreateEmbedSite(HWND window, std::shared_ptr<EmbedSiteEvents> events) {
    void* topNative = nullptr;
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(window);
        if (!w)
            return nullptr;
        Window* top = TopLevelOfLocked(w);
        topNative = top ? top->native : nullptr;
    }
    if (!topNative)
        return nullptr;
    void* site = CurrentBackend().CreateEmbedSite(topNative, std::move(events));
    if (!site)
        return nullptr;
    std::unique_ptr<EmbedSite> out(new EmbedSite(window, site));
    {
        Guard g(Mutex());
        Sites().push_back(out.get());
    }
    out->Place();
    return out;
}

EmbedSite::~EmbedSite() {
    {
        Guard g(Mutex());
        // Unregistering comes before the native site is destroyed, so a queued follow finds the
        // site gone and skips Place.
        Sites().erase(std::remove(Sites().begin(), Sites().end(), this), Sites().end());
    }
    CurrentBackend().DestroyEmbedSite(native_);
}

std::unique_ptr<WindowWatch> WatchWindow(HWND window, std::function<void()> changed) {
    std::unique_ptr<WindowWatch> out(new WindowWatch(window, std::move(changed)));
    Guard g(Mutex());
    Watches().push_back(out.get());
    return out;
}

WindowWatch::~WindowWatch() {
    Guard g(Mutex());
    Watches().erase(std::remove(Watches().begin(), Watches().end(), this), Watches().end());
}

uint64_t EmbedSite::Id() const {
    return CurrentBackend().EmbedSiteId(native_);
}

bool EmbedSite::Place() {
    RECT rect{};
    bool visible = false;
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(window_);
        if (w) {
            POINT origin = ClientOriginInTopLocked(w, nullptr);
            RECT client = ClientRectOf(w);
            // Client size is added to the origin: origin (10, 30) with a 200 by 100 client area
            // gives {10, 30, 210, 130}. If the window is gone, the rectangle stays empty and the
            // site hidden.
            rect = {origin.x, origin.y, origin.x + (client.right - client.left),
                    origin.y + (client.bottom - client.top)};
            visible = IsVisibleLocked(w) && !IsRectEmpty(&rect);
        }
    }
    // Without placed_, a first call with an empty, hidden result would equal the initial fields
    // and never reach the backend.
    if (placed_ && EqualRect(&rect, &rect_) && visible == visible_)
        return false;
    placed_ = true;
    rect_ = rect;
    visible_ = visible;
    CurrentBackend().PlaceEmbedSite(native_, rect, visible);
    return true;
}

void EmbedSite::Focus(bool in, int direction) {
    CurrentBackend().FocusEmbedSite(native_, in, direction);
}

}  // namespace vireola::ui
