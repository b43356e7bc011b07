/*
 * Plays the part of a web engine with nothing but lists and callbacks. CreateView hands out a
 * FakeView that enters itself in its engine's list; navigation and history moves go through Load,
 * which notes the pending address and, with autoComplete on, hands Complete to the window's
 * thread. Complete then picks the outcome from the engine's table and reports it to the
 * ViewEvents. Views and queued loads both reach back into the engine, so it must outlive them.
 */
#include "platform/webview/fake_engine.h"

#include <algorithm>

#include "platform/ui/backend.h"

namespace vireola::web {

FakeEngine::FakeEngine() = default;
FakeEngine::~FakeEngine() = default;

bool FakeEngine::Available(std::string* why) {
    if (!available)
        *why = "the web engine (WebKitGTK 4.1) is not installed";
    return available;
}

std::unique_ptr<View> FakeEngine::CreateView(HWND host, ViewEvents* events, std::string* why) {
    if (!Available(why))
        return nullptr;
    ++viewsMade;
    return std::make_unique<FakeView>(this, host, events);
}

FakeView::FakeView(FakeEngine* engine, HWND host, ViewEvents* events)
    : engine_(engine), host_(host), events_(events) {
    engine_->views_.push_back(this);
}

FakeView::~FakeView() {
    auto& v = engine_->views_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void FakeView::Load(const std::string& url) {
    pending_ = url;
    if (!engine_->autoComplete)
        return;
    FakeEngine* engine = engine_;
    FakeView* self = this;
    // Queued rather than completed here, so no event arrives inside a View call. Loading "a" twice
    // reports once: the first task empties pending_, and the second finds "" instead of "a" and
    // returns.
    ui::RunOnWindowThread(host_, [engine, self, url] {
        // The view may be gone, or busy with a newer load.
        if (std::find(engine->views_.begin(), engine->views_.end(), self) == engine->views_.end() ||
            self->pending_ != url)
            return;
        self->Complete();
    });
}

bool FakeView::Navigate(const std::string& url) {
    navigations.push_back(url);
    // A new address drops the forward entries: with A, B, C and at_ 0, navigating to D leaves A, D
    // and at_ 1.
    if (at_ + 1 < history_.size())
        history_.resize(at_ + 1);
    history_.push_back(url);
    at_ = history_.size() - 1;
    Load(url);
    return true;
}

bool FakeView::GoBack() {
    if (at_ == 0 || history_.empty())
        return false;
    Load(history_[--at_]);
    return true;
}

bool FakeView::GoForward() {
    // Written as at_ + 1 because size() - 1 would wrap around on an empty history.
    if (at_ + 1 >= history_.size())
        return false;
    Load(history_[++at_]);
    return true;
}

bool FakeView::Reload() {
    ++reloads;
    // Before a first successful load there is no address to repeat; the reload is still counted.
    if (!url_.empty())
        Load(url_);
    return true;
}

bool FakeView::WriteHtml(const std::string& html) {
    written.push_back(html);
    shown = html;
    return true;
}

void FakeView::Complete() {
    // Taken and cleared before any event goes out, so a handler that navigates at once does not
    // have its new pending address wiped.
    std::string url = std::move(pending_);
    pending_.clear();
    auto failing = engine_->failing.find(url);
    // A failed load leaves url_ and shown at the previous page, though its history entry stays.
    if (failing != engine_->failing.end()) {
        events_->OnLoadFailed(url, failing->second);
        return;
    }
    url_ = url;
    shown = url;
    events_->OnLoadFinished(url);
}

ScriptReply FakeView::Get(const std::string& name, const std::string& pageUrl) {
    ScriptRequest r;
    r.kind = ScriptRequest::Kind::Get;
    r.name = name;
    r.topUrl = r.frameUrl = pageUrl;
    ScriptReply out;
    events_->OnScriptRequest(r, [&out](ScriptReply reply) { out = std::move(reply); });
    return out;
}

ScriptReply FakeView::Call(const std::string& name, std::vector<Value> args, const std::string& pageUrl) {
    ScriptRequest r;
    r.kind = ScriptRequest::Kind::Call;
    r.name = name;
    r.args = std::move(args);
    r.topUrl = r.frameUrl = pageUrl;
    ScriptReply out;
    events_->OnScriptRequest(r, [&out](ScriptReply reply) { out = std::move(reply); });
    return out;
}

}  // namespace vireola::web
