// The web engine behind the browser control. A View shows one page inside a window of ours; the
// engine makes views. The real engine runs WebKitGTK in the helper process vireola-webhost (see
// helper_engine.cpp); tests install a scripted one.
//
// Threads: views are made, called and destroyed on the user-interface thread, and every ViewEvents
// call arrives there too (from the window's message loop), never from inside a View call.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/webview/wire.h"

namespace vireola::web {

// One get or call of page script on window.external, copied by value.
struct ScriptRequest {
    enum class Kind { Get, Call };
    Kind kind = Kind::Get;
    std::string name;         // UTF-8
    std::vector<Value> args;  // calls only
    std::string topUrl;       // the top-level document's address when the call was made
    std::string frameUrl;     // the calling document's address
};

// The answer: a value, or an exception for the script with its text.
struct ScriptReply {
    bool ok = false;
    bool method = false;  // a get named a method: script gets a function that calls it
    Value value;
    std::string error;
};

class ViewEvents {
public:
    virtual ~ViewEvents() = default;
    // The top-level document finished loading (its address).
    virtual void OnLoadFinished(const std::string& url) = 0;
    // A top-level load failed (not cancelled by a newer one); code is an HTTP status or a negative
    // engine code.
    virtual void OnLoadFailed(const std::string& url, int code) = 0;
    // Page script asks; reply may be called now or later, once, on the user-interface thread.
    virtual void OnScriptRequest(const ScriptRequest& request, std::function<void(ScriptReply)> reply) = 0;
    // A mouse button went down in the page.
    virtual void OnButtonPress() = 0;
    // Tab (forward) or Shift+Tab left the page.
    virtual void OnFocusLeave(bool forward) = 0;
    // The page wants the keyboard focus (it was clicked).
    virtual void OnFocusRequest() = 0;
    // The page asked to open an address the view does not keep (another host, a new window).
    virtual void OnOpenOutside(const std::string& url) = 0;
    // How a view was lost: its engine ended after it had started (died, killed, stopped answering),
    // it never started, or it never will (the web engine's libraries are not there).
    enum class Loss { Ended, NotStarted, EngineMissing };
    // The view is gone for good; a new view must be made.
    virtual void OnViewLost(const std::string& reason, Loss loss) = 0;
};

// Where a view shows in our window, in the host window's top-level window coordinates.
struct ViewPlace {
    RECT rect{};
    bool visible = false;
};

class View {
public:
    virtual ~View() = default;
    // Each returns false when the view cannot take it any more (gone).
    virtual bool Navigate(const std::string& url) = 0;
    virtual bool GoBack() = 0;
    virtual bool GoForward() = 0;
    virtual bool Reload() = 0;
    virtual bool Stop() = 0;
    // Replaces what the document shows with html, without a navigation.
    virtual bool WriteHtml(const std::string& html) = 0;
    // Hosts whose https pages may keep the view (others are handed out); "host" or "host:port".
    virtual void SetServiceHosts(const std::vector<std::string>& hosts) = 0;
    virtual void SetScrollbars(bool shown) = 0;
    // Follows the host window's place and visibility in its top-level window.
    virtual void Place() = 0;
    // Keyboard focus moves into the page (first: from its start, last: from its end, neither: back
    // where it was) or leaves it.
    virtual void Focus(bool in, int direction) = 0;
    virtual std::string Url() const = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    // Whether views can be asked for, found without starting anything; false with the reason.
    virtual bool Available(std::string* why) = 0;
    // A view in the window host (a child window that the view fills). Null with the reason when the
    // engine cannot serve (not installed, cannot start). The engine's work (a helper process) may
    // start here: the control asks for a view only once its page is needed.
    virtual std::unique_ptr<View> CreateView(HWND host, ViewEvents* events, std::string* why) = 0;
};

// The engine of the process: the installed one, else the helper engine.
Engine& CurrentEngine();
// For tests: replaces the engine (null: back to the helper engine). Views made before stay with
// the engine that made them.
void InstallEngine(Engine* engine);

}  // namespace vireola::web

namespace vireola::web {
// The running helper's process id, 0 while none runs (tests, benchmarks).
int HelperProcessId();
}  // namespace vireola::web
