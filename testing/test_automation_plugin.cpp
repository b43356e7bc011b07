// The program's test plug-in: it serves the test-automation bridge to a test driver on the same
// machine. Loaded by the program when its command line names it; it listens on the Unix socket named
// by VIREOLA_TEST_AUTOMATION_SOCKET (which a test puts in a folder of its own) and answers only
// processes of the same user.
//
// One request a line, one answer a line (protocol in testing/automation_bridge.h). Each request runs
// on the user-interface thread: the socket's thread posts it to a message-only window the plug-in
// made on that thread, and waits for the answer or for the plug-in to be stopped.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "interfaces/ctrl_proxy.h"
#include "platform/atl/atlbase.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/ui/menu_window.h"
#include "platform/ui/winuser.h"

namespace {

using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;

constexpr char16_t kWindowClass[] = u"VireolaTestAutomation";
constexpr UINT kRunRequests = WM_APP + 0x41;

std::string TakeText(LPWSTR text) {
    std::string out = Utf16ToUtf8(text);
    CoTaskMemFree(text);
    return out;
}

// Tabs, line ends and backslashes written as escapes, so a text stays one field of one line.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string RootTitle(HWND window) {
    HWND root = GetAncestor(window, GA_ROOT);
    char16_t title[256] = {};
    if (!root || GetWindowTextW(root, title, 256) < 0)
        return std::string();
    return Utf16ToUtf8(title);
}

// The menus of the open pop-up menu levels, in their windows' z-order: the deepest level, opened
// last, first.
std::vector<HMENU> OpenMenus() {
    std::vector<HMENU> menus;
    EnumWindows(
        [](HWND window, LPARAM out) -> BOOL {
            char16_t name[16] = {};
            if (GetClassNameW(window, name, 16) > 0 && std::u16string_view(name) == u"#32768" &&
                IsWindowVisible(window)) {
                if (auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0)))
                    reinterpret_cast<std::vector<HMENU>*>(out)->push_back(menu);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&menus));
    return menus;
}

// A menu item's answer: its command, its rectangle on the screen, its state in the flags of the
// elements (selected as hover, checked, greyed as disabled) and its text.
std::string MenuItemAnswer(HMENU menu, int position) {
    RECT rect{};
    if (!GetMenuItemRect(nullptr, menu, static_cast<UINT>(position), &rect))
        return "none";
    const UINT flags = GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
    DWORD state = 0;
    if (flags & MF_HILITE)
        state |= 0x01;
    if (flags & MF_CHECKED)
        state |= 0x04;
    if (flags & (MF_GRAYED | MF_DISABLED))
        state |= 0x10;
    char16_t text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 256, MF_BYPOSITION);
    return "found\ttype=menuitem\tid=" + std::to_string(static_cast<int>(GetMenuItemID(menu, position))) +
           "\trect=" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right) + "," + std::to_string(rect.bottom) +
           "\tstate=" + std::to_string(state) + "\ttext=" + Escape(Utf16ToUtf8(text));
}

// "item\t<id>": the item with the command identifier in the open pop-up menus, the deepest level
// first; "item\tselected": the selected item of the deepest level that has one.
std::string AnswerMenuItem(const std::string& what) {
    const std::vector<HMENU> menus = OpenMenus();
    char* end = nullptr;
    const long id = std::strtol(what.c_str(), &end, 10);
    const bool selected = what == "selected";
    if (!selected && (end == what.c_str() || *end))
        return "error\tno identifier";
    for (HMENU menu : menus) {
        for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
            const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
            const bool wanted = selected ? (state & MF_HILITE) != 0
                                         : !(state & (MF_SEPARATOR | MF_POPUP)) &&
                                               static_cast<long>(GetMenuItemID(menu, i)) == id;
            if (wanted)
                return MenuItemAnswer(menu, i);
        }
    }
    return "none";
}

// On the user-interface thread: "find\t<window title>\t<id>", or a menu item's request.
std::string Answer(ICtrlProxyManager* manager, const std::string& request) {
    if (request.compare(0, 5, "item\t") == 0)
        return AnswerMenuItem(request.substr(5));
    const size_t first = request.find('\t');
    const size_t second = first == std::string::npos ? first : request.find('\t', first + 1);
    if (request.compare(0, first, "find") != 0 || second == std::string::npos)
        return "error\tunknown request";
    const std::string window = request.substr(first + 1, second - first - 1);
    char* end = nullptr;
    const long id = std::strtol(request.c_str() + second + 1, &end, 10);
    if (end == request.c_str() + second + 1 || *end)
        return "error\tno identifier";
    CComPtr<ICtrl> ctrl;
    HWND host = nullptr;
    if (manager->GetCtrl(static_cast<int>(id), &ctrl) != S_OK || ctrl->GetWindow(&host) != S_OK ||
        RootTitle(host) != window)
        return "none";
    LPWSTR type = nullptr;
    ctrl->GetType(&type);
    std::string answer = "found\ttype=" + TakeText(type);
    LONG top = 0, left = 0, bottom = 0, right = 0;
    if (ctrl->GetRect(&top, &left, &bottom, &right) == S_OK)
        answer += "\trect=" + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) +
                  "," + std::to_string(bottom);
    DWORD state = 0;
    LPWSTR text = nullptr;
    if (CComQIPtr<IButton> button = ctrl) {
        button->GetState(&state);
        button->GetText(&text);
    } else if (CComQIPtr<IText> label = ctrl) {
        label->GetState(&state);
        label->GetText(&text);
    } else if (CComQIPtr<ISlider> slider = ctrl) {
        LONG value = 0;
        slider->GetState(&state);
        if (slider->GetValue(&value) == S_OK)
            answer += "\tvalue=" + std::to_string(value);
    } else if (CComQIPtr<IList> list = ctrl) {
        LONG count = 0;
        list->GetState(&state);
        if (list->GetCount(&count) == S_OK)
            answer += "\tcount=" + std::to_string(count);
    } else if (CComQIPtr<ICheckBox> box = ctrl) {
        BOOL checked = FALSE;
        box->GetState(&state);
        if (box->IsChecked(&checked) == S_OK)
            answer += std::string("\tchecked=") + (checked ? "1" : "0");
        box->GetText(&text);
    }
    answer += "\tstate=" + std::to_string(state);
    if (text)
        answer += "\ttext=" + Escape(TakeText(text));
    return answer;
}

struct Request {
    std::string line;
    std::string answer;
    bool done = false;
};

class Server {
public:
    ~Server() { Stop(); }

    bool Start(ICtrlProxyManager* manager, const std::string& path) {
        wake_ = eventfd(0, EFD_CLOEXEC);
        if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path) || wake_ < 0)
            return false;
        manager_ = manager;
        // Registered anew at each load: the procedure is this library's, which may be loaded again.
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Server::WindowProc;
        wc.lpszClassName = kWindowClass;
        registered_ = RegisterClassExW(&wc) != 0;
        if (registered_)
            window_ = CreateWindowExW(0, kWindowClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                      nullptr);
        if (!window_)
            return false;
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        const mode_t mask = umask(0077);
        const bool bound =
            listener_ >= 0 && bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        umask(mask);
        if (!bound)
            return false;
        path_ = path;
        if (listen(listener_, 1) != 0)
            return false;
        thread_ = std::thread([this] { Serve(); });
        return true;
    }

    // On the user-interface thread.
    void Stop() {
        {
            std::lock_guard lock(lock_);
            stopping_ = true;
        }
        answered_.notify_all();
        if (wake_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
        }
        if (thread_.joinable())
            thread_.join();
        for (int* fd : {&listener_, &wake_}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
        if (!path_.empty())
            unlink(path_.c_str());
        path_.clear();
        if (window_)
            DestroyWindow(window_);
        window_ = nullptr;
        if (registered_)
            UnregisterClassW(kWindowClass, nullptr);
        registered_ = false;
        manager_ = nullptr;
    }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message != kRunRequests)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        if (auto* server = reinterpret_cast<Server*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
            server->RunRequests();
        return 0;
    }

    void RunRequests() {
        for (;;) {
            std::shared_ptr<Request> next;
            {
                std::lock_guard lock(lock_);
                if (queue_.empty())
                    return;
                next = queue_.front();
                queue_.pop_front();
            }
            std::string answer = Answer(manager_, next->line);
            {
                std::lock_guard lock(lock_);
                next->answer = std::move(answer);
                next->done = true;
            }
            answered_.notify_all();
        }
    }

    // On the socket's thread: false when the plug-in stops first.
    bool RunOnUiThread(const std::shared_ptr<Request>& request) {
        std::unique_lock lock(lock_);
        queue_.push_back(request);
        PostMessageW(window_, kRunRequests, 0, 0);
        answered_.wait(lock, [&] { return request->done || stopping_; });
        return request->done;
    }

    // Waits for the descriptor to be readable; false when the plug-in stops.
    bool WaitFor(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        while (poll(fds, 2, -1) < 0)
            if (errno != EINTR)
                return false;
        return !(fds[1].revents & POLLIN);
    }

    bool SameUser(int fd) {
        ucred peer{};
        socklen_t size = sizeof peer;
        return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
    }

    void Serve() {
        while (WaitFor(listener_)) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            if (SameUser(client))
                ServeClient(client);
            close(client);
        }
    }

    void ServeClient(int client) {
        std::string pending;
        char buffer[512];
        while (WaitFor(client)) {
            const ssize_t got = read(client, buffer, sizeof buffer);
            if (got <= 0)
                return;
            pending.append(buffer, static_cast<size_t>(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                auto request = std::make_shared<Request>();
                request->line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!RunOnUiThread(request))
                    return;
                const std::string answer = request->answer + "\n";
                if (send(client, answer.data(), answer.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(answer.size()))
                    return;
            }
        }
    }

    ICtrlProxyManager* manager_ = nullptr;
    bool registered_ = false;
    HWND window_ = nullptr;
    int listener_ = -1;
    int wake_ = -1;
    std::string path_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable answered_;
    std::deque<std::shared_ptr<Request>> queue_;
    bool stopping_ = false;
};

CComPtr<ICtrlProxyManager> g_manager;
std::unique_ptr<Server> g_server;

}  // namespace

extern "C" BOOLEAN InitTest(ICtrlProxyManager* manager) {
    const char* path = std::getenv("VIREOLA_TEST_AUTOMATION_SOCKET");
    if (!manager || !path)
        return FALSE;
    auto server = std::make_unique<Server>();
    if (!server->Start(manager, path))
        return FALSE;
    g_manager = manager;
    g_server = std::move(server);
    return TRUE;
}

extern "C" void UnInitTest() {
    g_server.reset();
    g_manager.Release();
}
