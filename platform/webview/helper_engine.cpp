// The real engine: WebKitGTK in the helper process vireola-webhost, one helper for every view of the
// process, started at the first view and again after it ended. Frames go out through a writer
// thread and come in on a reader thread, which hands each to the user-interface thread of its view's
// window, so no call here waits on the helper, not even its start.
//
// A helper that stops answering (stopped, or its loop stuck) would leave its pages frozen for good:
// every kCheckMs of the ui clock the thread that started it asks it for an answer, and a helper that
// has not answered a question two checks later is ended, its views lost like those of a helper that
// died, so the next page starts a new one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/debug_channel.h"
#include "platform/kernel/program_end.h"
#include "platform/kernel/thread.h"
#include "platform/ui/embed.h"
#include "platform/ui/winuser.h"
#include "platform/webview/engine.h"

extern char** environ;

namespace vireola::web {
namespace {

constexpr int kStartTimeoutMs = 15000;
constexpr UINT kCheckMs = 4000;

std::string ProgramFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

class HelperView;
std::string HelperPath();

// One running helper.
class HelperProcess : public std::enable_shared_from_this<HelperProcess> {
public:
    ~HelperProcess() { Shut(); }

    // A helper for the views of the window host's thread. It is started once that thread's queue is
    // idle (after what is pending, a first paint included, has been done) and is not waited for:
    // frames sent meanwhile wait their turn, and a helper that never greets is lost with the reason
    // on the reader thread. Null with the reason only when no helper is installed.
    static std::shared_ptr<HelperProcess> Create(HWND host, std::string* why) {
        std::string helper = HelperPath();
        if (access(helper.c_str(), X_OK) != 0) {
            *why = "the web page helper " + helper + " is not installed";
            return nullptr;
        }
        auto p = std::shared_ptr<HelperProcess>(new HelperProcess(std::move(helper)));
        p->checkThread_ = GetCurrentThreadId();
        std::weak_ptr<HelperProcess> weak = p;
        if (!ui::RunWhenIdle(host, [weak] {
                if (auto started = weak.lock())
                    started->Spawn();
            }))
            p->Spawn();
        return p;
    }

    bool Alive() const { return !lost_.load(); }
    pid_t Pid() const { return pid_; }

    // On the thread that started the helper, at each tick of the check timer.
    static void CALLBACK CheckTick(HWND, UINT, UINT_PTR timer, DWORD);

    void Send(Value v) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (lost_)
            return;
        out_.push_back(Frame(v));
        wake_.notify_one();
    }

    void Attach(uint64_t id, HWND hwnd, HelperView* view) {
        std::lock_guard<std::mutex> hold(mutex_);
        views_[id] = {hwnd, view};
    }
    void Detach(uint64_t id) {
        std::lock_guard<std::mutex> hold(mutex_);
        views_.erase(id);
    }
    // On the user-interface thread: the view of an id, null once it went.
    HelperView* Find(uint64_t id) {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = views_.find(id);
        return it == views_.end() ? nullptr : it->second.view;
    }

private:
    struct Route {
        HWND hwnd;
        HelperView* view;
    };

    explicit HelperProcess(std::string path) : path_(std::move(path)) {}

    void Spawn() {
        if (spawned_.exchange(true) || lost_)
            return;
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            Lose("no socket for the web page helper");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        std::string arg0 = "vireola-webhost";
        std::string arg1 = "--fd=3";
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        pid_t pid = 0;
        int rc = posix_spawn(&pid, path_.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            Lose("the web page helper cannot be started");
            return;
        }
        pid_ = pid;
        fd_ = fds[0];
        Run();
        if (GetCurrentThreadId() == checkThread_)
            checkTimer_ = SetTimer(nullptr, 0, kCheckMs, CheckTick);
    }

    // True when the helper missed its answer and was ended.
    bool Check() {
        if (!greeted_)
            return false;
        if (answered_.load() + 2 <= asked_) {
            vireola::debug::Trace(vireola::debug::Area::app, "web page helper: it stopped answering");
            hung_ = true;
            if (pid_ > 0)
                kill(pid_, SIGKILL);
            return true;
        }
        Send(Value::Object().Set("op", Value::String("ping")).Set("id", Value::Number(++asked_)));
        return false;
    }

    void Lose(const std::string& reason) {
        vireola::debug::Trace(vireola::debug::Area::app, "web page helper: %s", reason.c_str());
        {
            std::lock_guard<std::mutex> hold(mutex_);
            lost_ = true;
            out_.clear();
        }
        LoseAll(reason, weak_from_this());
    }

    void Run() {
        std::weak_ptr<HelperProcess> weak = shared_from_this();
        reader_ = std::thread([this, weak] { ReadLoop(weak); });
        writer_ = std::thread([this] { WriteLoop(); });
    }

public:
    // Ends the helper and the threads that serve it; again on destruction, then without effect.
    void Shut() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            lost_ = true;
            wake_.notify_all();
        }
        if (fd_ >= 0)
            shutdown(fd_, SHUT_RDWR);
        if (writer_.joinable())
            writer_.join();
        if (reader_.joinable()) {
            if (reader_.get_id() == std::this_thread::get_id())
                reader_.detach();
            else
                reader_.join();
        }
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        if (!reaped_ && pid_ > 0) {
            // The helper ends on its own when its socket closes; one that does not is ended.
            for (int i = 0; i < 50; ++i) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    reaped_ = true;
                    break;
                }
                usleep(20000);
            }
            if (!reaped_) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                reaped_ = true;
            }
        }
    }

private:
    void WriteLoop() {
        for (;;) {
            std::string frame;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                wake_.wait(hold, [this] { return lost_ || !out_.empty(); });
                if (out_.empty())
                    return;
                frame = std::move(out_.front());
                out_.pop_front();
            }
            if (!WriteAll(fd_, frame)) {
                std::lock_guard<std::mutex> hold(mutex_);
                out_.clear();
            }
        }
    }

    void ReadLoop(std::weak_ptr<HelperProcess> weak);
    // Why a helper that did not greet is gone (on the reader thread).
    std::string StartFailure();
    // The reader never makes a strong reference: the process may be ending on another thread.
    void Dispatch(const Value& frame, const std::weak_ptr<HelperProcess>& weak);
    void LoseAll(const std::string& reason, const std::weak_ptr<HelperProcess>& weak);

    const std::string path_;
    DWORD checkThread_ = 0;
    UINT_PTR checkTimer_ = 0;
    double asked_ = 0;                 // questions sent (check thread)
    std::atomic<double> answered_{0};  // the newest question answered (reader)
    std::atomic<bool> greeted_{false};
    std::atomic<bool> hung_{false};
    std::atomic<bool> engineMissing_{false};
    std::atomic<bool> spawned_{false};
    std::atomic<pid_t> pid_{0};
    int fd_ = -1;
    bool reaped_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> out_;
    std::atomic<bool> lost_{false};
    std::map<uint64_t, Route> views_;
    std::thread reader_, writer_;
};

std::mutex g_processMutex;
std::shared_ptr<HelperProcess> g_process;
std::atomic<uint64_t> g_nextView{1};

// The helper's reader and writer end with the program's clean-up, or when this library goes first.
void EndHelperProcess() {
    std::shared_ptr<HelperProcess> process;
    {
        std::lock_guard<std::mutex> hold(g_processMutex);
        process = std::move(g_process);
    }
    if (process)
        process->Shut();
}
struct EndWithTheProgram {
    EndWithTheProgram() { kernel::AddProgramEndStep(EndHelperProcess); }
    ~EndWithTheProgram() { kernel::RemoveProgramEndStep(EndHelperProcess); }
} g_endWithTheProgram;

class HelperView : public View {
public:
    HelperView(std::shared_ptr<HelperProcess> process, HWND host, ViewEvents* events)
        : process_(std::move(process)), host_(host), events_(events), id_(g_nextView++) {}

    bool Init() {
        auto siteEvents = std::make_shared<ui::EmbedSiteEvents>();
        std::weak_ptr<HelperProcess> weak = process_;
        uint64_t id = id_;
        HWND host = host_;
        auto onUi = [weak, id, host](std::function<void(HelperView*)> fn) {
            ui::RunOnWindowThread(host, [weak, id, fn] {
                if (auto p = weak.lock())
                    if (HelperView* v = p->Find(id))
                        fn(v);
            });
        };
        siteEvents->focusLeave = [onUi](bool forward) {
            onUi([forward](HelperView* v) { v->events_->OnFocusLeave(forward); });
        };
        siteEvents->focusRequest = [onUi] { onUi([](HelperView* v) { v->events_->OnFocusRequest(); }); };
        site_ = ui::CreateEmbedSite(host_, siteEvents);
        process_->Attach(id_, host_, this);
        RECT rc{};
        GetClientRect(host_, &rc);
        process_->Send(Value::Object()
                           .Set("op", Value::String("create"))
                           .Set("view", Value::Number(static_cast<double>(id_)))
                           .Set("socket", Value::Number(site_ ? static_cast<double>(site_->Id()) : 0))
                           .Set("width", Value::Number(rc.right))
                           .Set("height", Value::Number(rc.bottom)));
        return true;
    }

    ~HelperView() override {
        process_->Detach(id_);
        process_->Send(Op("destroy"));
        site_.reset();
    }

    bool Navigate(const std::string& url) override {
        return Send(Op("navigate").Set("url", Value::String(url)));
    }
    bool GoBack() override { return Send(Op("back")); }
    bool GoForward() override { return Send(Op("forward")); }
    bool Reload() override { return Send(Op("reload")); }
    bool Stop() override { return Send(Op("stop")); }
    bool WriteHtml(const std::string& html) override {
        return Send(Op("write").Set("html", Value::String(html)));
    }
    void SetServiceHosts(const std::vector<std::string>& hosts) override {
        Value list = Value::Array();
        for (const auto& h : hosts)
            list.items.push_back(Value::String(h));
        Send(Op("hosts").Set("hosts", std::move(list)));
    }
    void SetScrollbars(bool shown) override { Send(Op("scrollbars").Set("shown", Value::Boolean(shown))); }
    void Place() override {
        if (site_ && site_->Place()) {
            RECT rc{};
            GetClientRect(host_, &rc);
            Send(Op("size").Set("width", Value::Number(rc.right)).Set("height", Value::Number(rc.bottom)));
        }
    }
    void Focus(bool in, int direction) override {
        if (site_)
            site_->Focus(in, direction);
    }
    std::string Url() const override { return url_; }

    // A frame of the helper about this view, on the user-interface thread. Nothing of this object is
    // touched after an event was raised: the receiver may destroy the view.
    void Handle(const Value& f) {
        const std::string op = f.Text("op");
        ViewEvents* events = events_;
        if (op == "uri") {
            url_ = f.Text("url");
        } else if (op == "loaded") {
            url_ = f.Text("url");
            events->OnLoadFinished(url_);
        } else if (op == "failed") {
            events->OnLoadFailed(f.Text("url"), static_cast<int>(f.Num("code", -1)));
        } else if (op == "script") {
            ScriptRequest r;
            r.kind = f.Text("kind") == "call" ? ScriptRequest::Kind::Call : ScriptRequest::Kind::Get;
            r.name = f.Text("name");
            r.topUrl = f.Text("top");
            r.frameUrl = f.Text("frame");
            if (const Value* args = f.Find("args"); args && args->Is(Value::Type::Array))
                r.args = args->items;
            double request = f.Num("id");
            std::weak_ptr<HelperProcess> weak = process_;
            events->OnScriptRequest(r, [weak, request](ScriptReply reply) {
                if (auto p = weak.lock())
                    p->Send(Value::Object()
                                .Set("op", Value::String("reply"))
                                .Set("id", Value::Number(request))
                                .Set("ok", Value::Boolean(reply.ok))
                                .Set("method", Value::Boolean(reply.method))
                                .Set("value", std::move(reply.value))
                                .Set("error", Value::String(reply.error)));
            });
        } else if (op == "press") {
            events->OnButtonPress();
        } else if (op == "open") {
            events->OnOpenOutside(f.Text("url"));
        } else if (op == "tab-out") {
            events->OnFocusLeave(f.Flag("forward", true));
        }
    }

    void Lost(const std::string& reason, ViewEvents::Loss loss) { events_->OnViewLost(reason, loss); }

private:
    Value Op(const char* op) const {
        return Value::Object()
            .Set("op", Value::String(op))
            .Set("view", Value::Number(static_cast<double>(id_)));
    }
    bool Send(Value v) {
        if (!process_->Alive())
            return false;
        process_->Send(std::move(v));
        return true;
    }

    std::shared_ptr<HelperProcess> process_;
    HWND host_;
    ViewEvents* events_;
    uint64_t id_;
    std::unique_ptr<ui::EmbedSite> site_;
    std::string url_;
};

void HelperProcess::ReadLoop(std::weak_ptr<HelperProcess> weak) {
    std::string pending;
    std::string reason;
    Value hello;
    if (!ReadFrame(fd_, kStartTimeoutMs, &pending, &hello) || hello.Text("op") != "hello") {
        reason = StartFailure();
    } else {
        greeted_ = true;
        for (;;) {
            Value frame;
            if (!ReadFrame(fd_, -1, &pending, &frame))
                break;
            if (frame.Text("op") == "pong")
                answered_ = frame.Num("id");
            else
                Dispatch(frame, weak);
        }
        reason = "the web page helper ended";
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            if (WIFSIGNALED(status))
                reason = "the web page helper was killed by signal " + std::to_string(WTERMSIG(status));
        }
        if (hung_)
            reason = "the web page helper stopped answering and was ended";
    }
    lost_ = true;
    wake_.notify_all();
    LoseAll(reason, weak);
}

std::string HelperProcess::StartFailure() {
    if (lost_)
        return "the web page helper was ended before it started";
    // A helper that closed its channel is ending: its code tells why (bounded wait).
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 100 && !ended && !lost_; ++i) {
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended)
            usleep(20000);
    }
    reaped_ = ended;
    std::string why;
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        why = "the web engine (WebKitGTK 4.1) is not installed";
        engineMissing_ = true;
    } else if (ended && WIFEXITED(status))
        why = "the web page helper ended at start with code " + std::to_string(WEXITSTATUS(status));
    else if (ended)
        why = "the web page helper died at start";
    else
        why = "the web page helper did not answer";
    vireola::debug::Trace(vireola::debug::Area::app, "web page helper: %s", why.c_str());
    return why;
}

void HelperProcess::Dispatch(const Value& frame, const std::weak_ptr<HelperProcess>& weak) {
    uint64_t id = static_cast<uint64_t>(frame.Num("view"));
    HWND hwnd = nullptr;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = views_.find(id);
        if (it == views_.end())
            return;
        hwnd = it->second.hwnd;
    }
    ui::RunOnWindowThread(hwnd, [weak, id, frame] {
        if (auto p = weak.lock())
            if (HelperView* v = p->Find(id))
                v->Handle(frame);
    });
}

void HelperProcess::LoseAll(const std::string& reason, const std::weak_ptr<HelperProcess>& weak) {
    std::vector<std::pair<uint64_t, HWND>> routes;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (auto& [id, route] : views_)
            routes.emplace_back(id, route.hwnd);
    }
    using Loss = ViewEvents::Loss;
    const Loss loss = engineMissing_ ? Loss::EngineMissing : greeted_ ? Loss::Ended : Loss::NotStarted;
    for (auto& [id, hwnd] : routes)
        ui::RunOnWindowThread(hwnd, [weak, id = id, reason, loss] {
            if (auto p = weak.lock())
                if (HelperView* v = p->Find(id))
                    v->Lost(reason, loss);
        });
}

std::string HelperPath() {
    if (const char* over = std::getenv("VIREOLA_WEBHOST"); over && *over)
        return over;
    return ProgramFolder() + "vireola-webhost";
}

void CALLBACK HelperProcess::CheckTick(HWND, UINT, UINT_PTR timer, DWORD) {
    std::shared_ptr<HelperProcess> p;
    {
        std::lock_guard<std::mutex> hold(g_processMutex);
        p = g_process;
    }
    // The timer ends with its helper: a newer helper has a timer of its own.
    if (!p || p->checkTimer_ != timer || !p->Alive() || p->Check())
        KillTimer(nullptr, timer);
}

class CHelperEngine : public Engine {
public:
    bool Available(std::string* why) override {
        std::string helper = HelperPath();
        if (access(helper.c_str(), X_OK) == 0)
            return true;
        *why = "the web page helper " + helper + " is not installed";
        return false;
    }

    std::unique_ptr<View> CreateView(HWND host, ViewEvents* events, std::string* why) override {
        std::shared_ptr<HelperProcess> process;
        {
            std::lock_guard<std::mutex> hold(g_processMutex);
            if (!g_process || !g_process->Alive()) {
                std::shared_ptr<HelperProcess> old = std::move(g_process);
                g_process = HelperProcess::Create(host, why);
            }
            process = g_process;
        }
        if (!process)
            return nullptr;
        auto view = std::make_unique<HelperView>(process, host, events);
        if (!view->Init())
            return nullptr;
        return view;
    }
};

}  // namespace

Engine& HelperEngine() {
    static CHelperEngine engine;
    return engine;
}

// The helper's process id, 0 while none runs (tests and benchmarks).
int HelperProcessId() {
    std::lock_guard<std::mutex> hold(g_processMutex);
    return g_process && g_process->Alive() ? g_process->Pid() : 0;
}

}  // namespace vireola::web
