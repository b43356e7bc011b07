// A scripted web engine for tests: pages are addresses with an outcome, loads complete from the
// window's message loop (or on demand), and tests play page script by calling Get and Call.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/webview/engine.h"

namespace vireola::web {

class FakeView;

class FakeEngine : public Engine {
public:
    FakeEngine();
    ~FakeEngine() override;

    bool Available(std::string* why) override;
    std::unique_ptr<View> CreateView(HWND host, ViewEvents* events, std::string* why) override;

    // Addresses whose loads fail (code as reported); every other address loads.
    std::map<std::string, int> failing;
    // False: no view can be made ("not installed").
    bool available = true;
    // False: loads wait for Complete on the view.
    bool autoComplete = true;
    int viewsMade = 0;

    // The newest live view, null when none.
    FakeView* Last() const { return views_.empty() ? nullptr : views_.back(); }

private:
    friend class FakeView;
    std::vector<FakeView*> views_;
};

class FakeView : public View {
public:
    FakeView(FakeEngine* engine, HWND host, ViewEvents* events);
    ~FakeView() override;

    bool Navigate(const std::string& url) override;
    bool GoBack() override;
    bool GoForward() override;
    bool Reload() override;
    bool Stop() override { return true; }
    bool WriteHtml(const std::string& html) override;
    void SetServiceHosts(const std::vector<std::string>& hosts) override { this->hosts = hosts; }
    void SetScrollbars(bool shown) override { scrollbars = shown; }
    void Place() override {}
    void Focus(bool in, int direction) override { focused = in; }
    std::string Url() const override { return url_; }

    // Finishes the pending load now (its outcome from the engine's table).
    void Complete();
    // Page script: reads a property or calls a method of window.external as the page at pageUrl.
    ScriptReply Get(const std::string& name, const std::string& pageUrl);
    ScriptReply Call(const std::string& name, std::vector<Value> args, const std::string& pageUrl);
    // The helper went away.
    void Lose(ViewEvents::Loss loss = ViewEvents::Loss::Ended) {
        events_->OnViewLost("killed by the test", loss);
    }

    ViewEvents* events() { return events_; }

    std::vector<std::string> navigations;  // every address asked for, in order
    std::vector<std::string> written;      // every html written
    std::string shown;                     // what the page shows now: the address or the html written
    std::vector<std::string> hosts;
    bool scrollbars = true;
    bool focused = false;
    int reloads = 0;

private:
    void Load(const std::string& url);

    FakeEngine* engine_;
    HWND host_;
    ViewEvents* events_;
    std::string url_;
    std::string pending_;
    std::vector<std::string> history_;
    size_t at_ = 0;
};

}  // namespace vireola::web
