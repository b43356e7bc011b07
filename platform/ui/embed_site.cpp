#include "platform/ui/embed.h"

#include "platform/ui/ui_internal.h"

namespace vireola::ui {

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
    out->Place();
    return out;
}

EmbedSite::~EmbedSite() {
    CurrentBackend().DestroyEmbedSite(native_);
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
            rect = {origin.x, origin.y, origin.x + (client.right - client.left),
                    origin.y + (client.bottom - client.top)};
            visible = IsVisibleLocked(w) && !IsRectEmpty(&rect);
        }
    }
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
