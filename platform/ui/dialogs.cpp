// Message boxes drawn by the layer, and the file and folder choosers: the desktop portal's where a
// session bus offers it, else the GTK 3 chooser of our helper program vireola-filechooser (GTK never
// runs in this process), else the desktop's (zenity, kdialog) started by argument vector, and only as
// a last resort a typed path in a box of the layer's own that says what to install.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/utf.h"
#include "platform/kernel/thread.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/desktop_bus.h"
#include "platform/ui/dialog_hooks.h"
#include "platform/ui/ui_internal.h"

extern char** environ;

namespace vireola::ui {
namespace {

constexpr int kMargin = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kEditId = 100;

struct Hooks {
    std::mutex mutex;
    std::function<bool(const DialogRequest&, DialogAnswer*)> answer;
    std::function<void(HWND)> shown;
    std::vector<std::string> programs;
};

Hooks& TheHooks() {
    static auto* h = new Hooks;
    return *h;
}

bool AskHook(const DialogRequest& request, DialogAnswer* answer) {
    std::function<bool(const DialogRequest&, DialogAnswer*)> hook;
    {
        std::lock_guard<std::mutex> lock(TheHooks().mutex);
        hook = TheHooks().answer;
    }
    return hook && hook(request, answer);
}

// ---- The drawn dialog: text, optional path field, buttons ----

struct Box {
    HWND hwnd = nullptr;
    std::u16string text;
    UINT icon = 0;  // MB_ICON* bits
    std::vector<int> buttons;
    int focus = 0;
    int cancel = 0;  // the button Esc and closing give; 0: none
    bool withEdit = false;
    HWND edit = nullptr;
    int result = 0;
    bool done = false;
    RECT textRect{};
    std::vector<RECT> buttonRects;
};

const char16_t* ButtonText(int id) {
    switch (id) {
        case IDOK:
            return u"OK";
        case IDCANCEL:
            return u"Cancel";
        case IDABORT:
            return u"&Abort";
        case IDRETRY:
            return u"&Retry";
        case IDIGNORE:
            return u"&Ignore";
        case IDYES:
            return u"&Yes";
        default:
            return u"&No";
    }
}

void ButtonsOf(UINT type, Box* box) {
    switch (type & 0xF) {
        case MB_OKCANCEL:
            box->buttons = {IDOK, IDCANCEL};
            box->cancel = IDCANCEL;
            break;
        case MB_ABORTRETRYIGNORE:
            box->buttons = {IDABORT, IDRETRY, IDIGNORE};
            break;
        case MB_YESNOCANCEL:
            box->buttons = {IDYES, IDNO, IDCANCEL};
            box->cancel = IDCANCEL;
            break;
        case MB_YESNO:
            box->buttons = {IDYES, IDNO};
            break;
        case MB_RETRYCANCEL:
            box->buttons = {IDRETRY, IDCANCEL};
            box->cancel = IDCANCEL;
            break;
        default:
            box->buttons = {IDOK};
            box->cancel = IDOK;
            break;
    }
    int def = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    box->focus = std::min<int>(def, static_cast<int>(box->buttons.size()) - 1);
}

void Finish(Box* b, int id) {
    if (id == IDOK && b->edit) {
        int n = GetWindowTextLengthW(b->edit);
        if (n == 0)
            return;  // a chooser needs a path
    }
    b->result = id;
    b->done = true;
}

void Paint(Box* b) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(b->hwnd, &ps);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(b->hwnd, &rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW));
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(nullptr));
    SetBkMode(dc, TRANSPARENT);
    if (b->icon) {
        // A round mark in the icon's colour: red stop, blue question, yellow warning, blue information.
        COLORREF c = b->icon == MB_ICONHAND          ? RGB(200, 40, 40)
                     : b->icon == MB_ICONEXCLAMATION ? RGB(230, 180, 20)
                                                     : RGB(40, 100, 200);
        HBRUSH brush = CreateSolidBrush(c);
        HGDIOBJ ob = SelectObject(dc, brush);
        HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
        Ellipse(dc, kMargin, kMargin, kMargin + 32, kMargin + 32);
        SelectObject(dc, ob);
        SelectObject(dc, op);
        DeleteObject(brush);
        const char16_t* mark = b->icon == MB_ICONHAND ? u"x" : b->icon == MB_ICONQUESTION ? u"?" : u"!";
        if (b->icon == MB_ICONASTERISK)
            mark = u"i";
        SetTextColor(dc, RGB(255, 255, 255));
        RECT mr{kMargin, kMargin, kMargin + 32, kMargin + 32};
        DrawTextW(dc, mark, 1, &mr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    RECT tr = b->textRect;
    DrawTextW(dc, b->text.c_str(), static_cast<int>(b->text.size()), &tr, DT_WORDBREAK | DT_NOPREFIX);
    for (size_t i = 0; i < b->buttons.size(); ++i) {
        RECT r = b->buttonRects[i];
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        FrameRect(dc, &r,
                  GetSysColorBrush(static_cast<int>(i) == b->focus ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW));
        if (static_cast<int>(i) == b->focus) {
            RECT inner = r;
            InflateRect(&inner, -1, -1);
            FrameRect(dc, &inner, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextW(dc, ButtonText(b->buttons[i]), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, oldFont);
    EndPaint(b->hwnd, &ps);
}

// Dialog keys: from the box itself or from its path field.
bool DialogKey(Box* b, UINT vk) {
    int n = static_cast<int>(b->buttons.size());
    switch (vk) {
        case VK_RETURN:
            Finish(b, b->edit ? IDOK : b->buttons[static_cast<size_t>(b->focus)]);
            return true;
        case VK_SPACE:
            if (b->edit && GetFocus() == b->edit)
                return false;
            Finish(b, b->buttons[static_cast<size_t>(b->focus)]);
            return true;
        case VK_ESCAPE:
            if (b->cancel)
                Finish(b, b->cancel);
            return true;
        case VK_TAB:
        case VK_RIGHT:
        case VK_LEFT:
            if (b->edit && GetFocus() == b->edit && vk != VK_TAB)
                return false;
            b->focus =
                (b->focus + ((vk == VK_LEFT || (vk == VK_TAB && GetKeyState(VK_SHIFT) < 0)) ? n - 1 : 1)) % n;
            InvalidateRect(b->hwnd, nullptr, FALSE);
            return true;
        default:
            if (b->edit && GetFocus() == b->edit)
                return false;
            for (int id : b->buttons) {
                const char16_t* t = ButtonText(id);
                const char16_t* amp =
                    std::char_traits<char16_t>::find(t, std::char_traits<char16_t>::length(t), u'&');
                if (amp && static_cast<UINT>(amp[1]) == vk) {
                    Finish(b, id);
                    return true;
                }
            }
            return false;
    }
}

LRESULT HandleMessage(Box* b, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT:
            Paint(b);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_KEYDOWN:
            DialogKey(b, static_cast<UINT>(wParam));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            for (size_t i = 0; i < b->buttonRects.size(); ++i) {
                if (!PtInRect(&b->buttonRects[i], pt))
                    continue;
                b->focus = static_cast<int>(i);
                InvalidateRect(b->hwnd, nullptr, FALSE);
                if (msg == WM_LBUTTONUP)
                    Finish(b, b->buttons[i]);
            }
            return 0;
        }
        case WM_CLOSE:
            if (b->cancel)
                Finish(b, b->cancel);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTALLKEYS;
        default:
            return DefWindowProcW(b->hwnd, msg, wParam, lParam);
    }
}

// Shows the box modally over its owner and answers the button that ended it.
int RunBox(Box& box, HWND owner, const std::u16string& title, std::u16string* typed) {
    HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    SIZE text = MeasureText(nullptr, box.text);
    int iconSpace = box.icon ? 32 + kMargin : 0;
    int buttonsWidth = static_cast<int>(box.buttons.size()) * (kButtonWidth + 8) - 8;
    int width =
        std::clamp<int>(text.cx + iconSpace + 2 * kMargin, std::max(buttonsWidth + 2 * kMargin, 240), 520);
    // The text wraps at the box's width; its height follows.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, ControlFont(nullptr));
    RECT tr{kMargin + iconSpace, kMargin, width - kMargin, kMargin};
    DrawTextW(dc, box.text.c_str(), static_cast<int>(box.text.size()), &tr,
              DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    SelectObject(dc, old);
    DeleteDC(dc);
    tr.right = width - kMargin;
    box.textRect = tr;
    int y = std::max<int>(tr.bottom, box.icon ? kMargin + 32 : 0) + kMargin;
    int editTop = y;
    if (box.withEdit)
        y += kButtonHeight + kMargin;
    int x = width - kMargin - buttonsWidth;
    box.buttonRects.clear();
    for (size_t i = 0; i < box.buttons.size(); ++i)
        box.buttonRects.push_back({x + static_cast<int>(i) * (kButtonWidth + 8), y,
                                   x + static_cast<int>(i) * (kButtonWidth + 8) + kButtonWidth,
                                   y + kButtonHeight});
    int height = y + kButtonHeight + kMargin;
    RECT area;
    if (!top || !GetWindowRect(top, &area))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    int left = (area.left + area.right - width) / 2, topY = (area.top + area.bottom - height) / 2;

    bool ownerEnabled = top && IsWindowEnabled(top);
    if (ownerEnabled)
        EnableWindow(top, FALSE);
    box.hwnd = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kDialogClass, title.c_str(),
                               WS_POPUP | WS_CAPTION, left, topY, width, height, top, nullptr, nullptr, &box);
    if (!box.hwnd) {
        if (ownerEnabled)
            EnableWindow(top, TRUE);
        return 0;
    }
    if (box.withEdit) {
        box.edit = CreateWindowExW(0, u"EDIT", typed->c_str(), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                                   kMargin, editTop, width - 2 * kMargin, kButtonHeight, box.hwnd,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kEditId)), nullptr, nullptr);
        SendMessageW(box.edit, EM_SETSEL, typed->size(), typed->size());
    }
    ShowWindow(box.hwnd, SW_SHOW);
    SetForegroundWindow(box.hwnd);
    SetFocus(box.edit ? box.edit : box.hwnd);
    UpdateWindow(box.hwnd);
    NotifyDialogShown(box.hwnd);
    MSG m;
    while (!box.done && IsWindow(box.hwnd)) {
        if (!GetMessageW(&m, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(m.wParam));  // the outer loop still needs to see it
            break;
        }
        // Enter, Esc and Tab in the path field work the dialog, as IsDialogMessage makes them do.
        if (box.edit && m.hwnd == box.edit && m.message == WM_KEYDOWN &&
            (m.wParam == VK_RETURN || m.wParam == VK_ESCAPE || m.wParam == VK_TAB) &&
            DialogKey(&box, static_cast<UINT>(m.wParam)))
            continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    if (box.edit && typed) {
        int n = GetWindowTextLengthW(box.edit);
        typed->assign(static_cast<size_t>(n) + 1, u'\0');
        GetWindowTextW(box.edit, typed->data(), n + 1);
        typed->resize(static_cast<size_t>(n));
    }
    // The owner is enabled before the box goes, so that activation returns to it.
    if (ownerEnabled)
        EnableWindow(top, TRUE);
    if (IsWindow(box.hwnd))
        DestroyWindow(box.hwnd);
    if (top && IsWindow(top))
        SetActiveWindow(top);
    return box.done ? box.result : box.cancel;
}

// ---- Choosers ----

std::string Utf8(const std::u16string& s) {
    return Utf16ToUtf8(s);
}

constexpr char kHelper[] = "vireola-filechooser";

// The helper beside the program's executable (an installed program carries it), else on PATH.
std::string HelperPath() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, static_cast<size_t>(n));
        path = path.substr(0, path.rfind('/') + 1) + kHelper;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return kHelper;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

std::vector<std::string> ChooserPrograms() {
    {
        std::lock_guard<std::mutex> lock(TheHooks().mutex);
        if (!TheHooks().programs.empty())
            return TheHooks().programs;
    }
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    bool kde = desktop && std::strstr(desktop, "KDE");
    return kde ? std::vector<std::string>{"portal", kHelper, "kdialog", "zenity"}
               : std::vector<std::string>{"portal", kHelper, "zenity", "kdialog"};
}

// "*.mp3;*.wav" as the blank-separated patterns both programs take.
std::string Patterns(const std::u16string& p) {
    std::string out = Utf8(p);
    std::replace(out.begin(), out.end(), ';', ' ');
    return out;
}

std::vector<std::string> ArgumentsFor(const std::string& program, const DialogRequest& r) {
    std::string start = PathToBytes(r.folder);
    if (!start.empty() && start.back() != '/')
        start += '/';
    std::vector<std::string> args{program};
    bool folder = r.kind == DialogRequest::Kind::Folder;
    if (program == kHelper) {
        args[0] = HelperPath();
        if (folder)
            args.push_back("--folder");
        else if (r.multiSelect)
            args.push_back("--multiple");
        if (!r.title.empty())
            args.insert(args.end(), {"--title", Utf8(r.title)});
        if (!start.empty())
            args.insert(args.end(), {"--start", start});
        if (!folder)
            for (auto& [desc, pattern] : r.filters)
                args.insert(args.end(), {"--filter", Utf8(desc), Utf8(pattern)});
    } else if (program == "kdialog") {
        if (folder) {
            args.push_back("--getexistingdirectory");
            args.push_back(start.empty() ? "." : start);
        } else {
            args.push_back("--getopenfilename");
            args.push_back(start.empty() ? "." : start);
            std::string filter;
            for (auto& [desc, pattern] : r.filters) {
                if (!filter.empty())
                    filter += '\n';
                filter += Patterns(pattern);
                filter += '|';
                filter += Utf8(desc);
            }
            args.push_back(filter);
            if (r.multiSelect) {
                args.push_back("--multiple");
                args.push_back("--separate-output");
            }
        }
        if (!r.title.empty())
            args.insert(args.end(), {"--title", Utf8(r.title)});
    } else {
        args.push_back("--file-selection");
        if (folder)
            args.push_back("--directory");
        if (r.multiSelect && !folder) {
            args.push_back("--multiple");
            args.push_back("--separator=\n");
        }
        if (!start.empty())
            args.push_back("--filename=" + start);
        if (!r.title.empty())
            args.push_back("--title=" + Utf8(r.title));
        for (auto& [desc, pattern] : r.filters)
            args.push_back("--file-filter=" + Utf8(desc) + " | " + Patterns(pattern));
    }
    return args;
}

struct External {
    bool started = false;
    bool finished = false;
    int status = -1;
    std::string output;
};

void RunModal(HWND owner, const std::function<void()>& work) {
    RunBeside(owner, [&](const std::function<void()>&) { work(); });
}

// Runs the program and reads its output.
External RunExternal(const std::vector<std::string>& args, HWND owner) {
    External e;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return e;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return e;
    }
    e.started = true;
    RunModal(owner, [&, fd = pipeFds[0]] {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0 && e.output.size() < (1u << 24))
                e.output.append(buf, static_cast<size_t>(n));
        }
        close(fd);
        while (waitpid(pid, &e.status, 0) < 0 && errno == EINTR) {
        }
    });
    e.finished = true;
    return e;
}

// ---- The desktop portal's file chooser (org.freedesktop.portal.FileChooser) ----

enum class PortalAnswer { Unavailable, Cancelled, Chosen };

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";

struct PortalState {
    std::string portal;  // the portal's unique name: only its answer counts
    bool answered = false;
    bool gone = false;
    guint32 response = 2;
    std::vector<std::string> uris;
};

void OnPortalResponse(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer data) {
    auto* state = static_cast<PortalState*>(data);
    if (!sender || state->portal != sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
        return;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &state->response, &results);
    if (GVariant* uris = g_variant_lookup_value(results, "uris", G_VARIANT_TYPE("as"))) {
        GVariantIter iter;
        g_variant_iter_init(&iter, uris);
        const gchar* uri;
        while (g_variant_iter_next(&iter, "&s", &uri) && state->uris.size() < 100000)
            state->uris.push_back(uri);
        g_variant_unref(uris);
    }
    g_variant_unref(results);
    state->answered = true;
}

void OnPortalOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
    auto* state = static_cast<PortalState*>(data);
    const gchar *name, *oldOwner, *newOwner;
    g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
    if (state->portal == oldOwner)
        state->gone = true;
}

GVariant* CallSync(GDBusConnection* bus, const char* service, const char* path, const char* interface_,
                   const char* method, GVariant* parameters, const char* replyType) {
    return g_dbus_connection_call_sync(bus, service, path, interface_, method, parameters,
                                       replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
}

// The portal's options for the request: a{sv}.
GVariant* PortalOptions(const DialogRequest& r, const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    bool folder = r.kind == DialogRequest::Kind::Folder;
    if (folder)
        g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
    if (r.multiSelect && !folder)
        g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(TRUE));
    if (!r.folder.empty())
        g_variant_builder_add(&options, "{sv}", "current_folder",
                              g_variant_new_bytestring(Utf16ToUtf8(r.folder).c_str()));
    if (!folder && !r.filters.empty()) {
        GVariantBuilder filters;
        g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
        for (const auto& filter : r.filters) {
            const std::u16string& desc = filter.first;
            GVariantBuilder globs;
            g_variant_builder_init(&globs, G_VARIANT_TYPE("a(us)"));
            // Not a structured binding: clang before 16 cannot capture those.
            for (std::string glob : [&] {
                     std::vector<std::string> out;
                     std::string all = Utf16ToUtf8(filter.second);
                     for (size_t start = 0; start <= all.size();) {
                         size_t end = std::min(all.find(';', start), all.size());
                         std::string one = all.substr(start, end - start);
                         one.erase(0, one.find_first_not_of(' '));
                         one.erase(one.find_last_not_of(' ') + 1);
                         if (!one.empty())
                             out.push_back(one == "*.*" ? "*" : one);  // every name, as Windows means it
                         start = end + 1;
                     }
                     return out;
                 }())
                g_variant_builder_add(&globs, "(us)", 0u, glob.c_str());
            g_variant_builder_add(&filters, "(s@a(us))", Utf16ToUtf8(desc).c_str(),
                                  g_variant_builder_end(&globs));
        }
        g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
    }
    return g_variant_builder_end(&options);
}

// The conversation with the portal, on the calling thread's own main context.
PortalAnswer TalkToPortal(const DialogRequest& r, std::vector<std::string>* uris) {
    GDBusConnection* bus = OpenSessionBus();
    if (!bus)
        return PortalAnswer::Unavailable;
    PortalState state;
    PortalAnswer answer = PortalAnswer::Unavailable;
    guint watch = 0, response = 0;
    bool folder = r.kind == DialogRequest::Kind::Folder;
    static std::atomic<int> counter{0};
    std::string token = "vireola" + std::to_string(++counter);
    std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the ':'
    std::replace(sender.begin(), sender.end(), '.', '_');
    std::string expected = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    // Starts the portal when it is not running yet, then learns who it is.
    GVariant* reply =
        CallSync(bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr);
    GVariant* owner =
        reply ? CallSync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetNameOwner", g_variant_new("(s)", kPortalName), "(s)")
              : nullptr;
    GVariant* version =
        owner ? CallSync(bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.freedesktop.portal.FileChooser", "version"), "(v)")
              : nullptr;
    guint32 number = 0;
    if (version) {
        GVariant* inner = nullptr;
        g_variant_get(version, "(v)", &inner);
        if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
            number = g_variant_get_uint32(inner);
        g_variant_unref(inner);
    }
    // Folders need version 3 of the interface.
    if (owner && version && (!folder || number >= 3)) {
        const gchar* unique = nullptr;
        g_variant_get(owner, "(&s)", &unique);
        state.portal = unique;
        watch = g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            kPortalName, G_DBUS_SIGNAL_FLAGS_NONE, OnPortalOwnerChanged, &state, nullptr);
        // Listening before asking, so that an early answer is not missed.
        response = g_dbus_connection_signal_subscribe(
            bus, state.portal.c_str(), "org.freedesktop.portal.Request", "Response", expected.c_str(),
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnPortalResponse, &state, nullptr);
        std::string title = Utf16ToUtf8(r.title.empty() ? (folder ? u"Choose a folder" : u"Open") : r.title);
        GVariant* handle =
            CallSync(bus, kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser", "OpenFile",
                     g_variant_new("(ss@a{sv})", "", title.c_str(), PortalOptions(r, token)), "(o)");
        if (handle) {
            const gchar* path = nullptr;
            g_variant_get(handle, "(&o)", &path);
            if (expected != path) {  // an older portal chose its own path
                g_dbus_connection_signal_unsubscribe(bus, response);
                response = g_dbus_connection_signal_subscribe(
                    bus, state.portal.c_str(), "org.freedesktop.portal.Request", "Response", path, nullptr,
                    G_DBUS_SIGNAL_FLAGS_NONE, OnPortalResponse, &state, nullptr);
            }
            g_variant_unref(handle);
            while (!state.answered && !state.gone && !g_dbus_connection_is_closed(bus))
                g_main_context_iteration(g_main_context_get_thread_default(), TRUE);
            // 1: the listener cancelled; anything else ended it without an answer (the next chooser asks).
            answer = !state.answered || state.response > 1 ? PortalAnswer::Unavailable
                     : state.response == 0                 ? PortalAnswer::Chosen
                                                           : PortalAnswer::Cancelled;
            *uris = std::move(state.uris);
        }
    }
    for (GVariant* v : {reply, owner, version}) {
        if (v)
            g_variant_unref(v);
    }
    if (response)
        g_dbus_connection_signal_unsubscribe(bus, response);
    if (watch)
        g_dbus_connection_signal_unsubscribe(bus, watch);
    CloseSessionBus(bus);
    return answer;
}

// Asks the portal on a thread of its own while this thread keeps its messages flowing.
PortalAnswer AskPortal(const DialogRequest& r, std::vector<std::u16string>* paths) {
    PortalAnswer answer = PortalAnswer::Unavailable;
    std::vector<std::string> uris;
    RunModal(r.owner, [&] {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        answer = TalkToPortal(r, &uris);
        // Pending sources (the closed connection's) go with the context.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    });
    for (const std::string& uri : uris) {
        if (gchar* file = g_filename_from_uri(uri.c_str(), nullptr, nullptr)) {  // file: URIs only
            paths->push_back(PathFromBytes(file));
            g_free(file);
        }
    }
    return answer;
}

// The names a chooser printed, each ended by `separator`.
std::vector<std::u16string> Lines(const std::string& s, char separator = '\n') {
    std::vector<std::u16string> out;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find(separator, start);
        std::string line = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty())
            out.push_back(PathFromBytes(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

bool Acceptable(const std::u16string& path, bool folder) {
    struct stat st;
    std::string p = PathToBytes(path);
    return !p.empty() && p[0] == '/' && stat(p.c_str(), &st) == 0 &&
           (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
}

}  // namespace

namespace {

std::atomic<int> g_besideDepth{0};
std::atomic<bool> g_besideCancelled{false};

}  // namespace

int BesideWorkDepth() {
    return g_besideDepth;
}

void CancelBesideWork() {
    if (g_besideDepth > 0)
        g_besideCancelled = true;
}

bool BesideWorkCancelled() {
    return g_besideCancelled;
}

void RunBeside(HWND owner, const std::function<void(const std::function<void()>& wake)>& work,
               const std::function<void()>& turn) {
    ++g_besideDepth;
    const DWORD ui = GetCurrentThreadId();
    {
        // The worker's wake-ups are posted to this thread's queue: a thread that has not used its
        // queue yet gets one now, or a worker that ends at once would post into nothing.
        Guard g(Mutex());
        CurrentQueueLocked();
    }
    std::atomic<bool> finished{false};
    std::atomic<bool> wakePending{false};
    const std::function<void()> wake = [&] {
        if (!wakePending.exchange(true))
            PostThreadMessageW(ui, WM_NULL, 0, 0);
    };
    std::thread worker([&] {
        work(wake);
        finished = true;
        PostThreadMessageW(ui, WM_NULL, 0, 0);  // wakes the loop below
    });
    const HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    const bool ownerEnabled = top && IsWindowEnabled(top);
    if (ownerEnabled)
        EnableWindow(top, FALSE);
    bool quit = false;
    int quitCode = 0;
    while (!finished) {
        MSG m;
        if (!GetMessageW(&m, nullptr, 0, 0)) {
            quit = true;
            quitCode = static_cast<int>(m.wParam);  // the work still has to end
        } else if (m.hwnd == nullptr && m.message == WM_NULL) {
            wakePending = false;
        } else {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (turn)
            turn();
    }
    worker.join();
    if (--g_besideDepth == 0)
        g_besideCancelled = false;
    if (turn)
        turn();
    if (ownerEnabled)
        EnableWindow(top, TRUE);
    if (quit)
        PostQuitMessage(quitCode);
}

bool RunChooser(const DialogRequest& request, std::vector<std::u16string>* paths) {
    paths->clear();
    DialogAnswer answer;
    if (AskHook(request, &answer)) {
        *paths = answer.paths;
        return !paths->empty();
    }
    bool folder = request.kind == DialogRequest::Kind::Folder;
    // Only existing local entries of the asked kind count; a cancel or no such entry is no choice.
    auto take = [&](const std::vector<std::u16string>& chosen) {
        for (auto& path : chosen) {
            if (Acceptable(path, folder))
                paths->push_back(path);
        }
        if (!request.multiSelect && paths->size() > 1)
            paths->resize(1);
        return !paths->empty();
    };
    for (const std::string& program : ChooserPrograms()) {
        if (program == "portal") {
            std::vector<std::u16string> chosen;
            PortalAnswer answer = AskPortal(request, &chosen);
            if (answer == PortalAnswer::Unavailable)
                continue;
            return answer == PortalAnswer::Chosen && take(chosen);
        }
        const bool helper = program == kHelper;
        if (!helper && !OnPath(program))
            continue;
        External e = RunExternal(ArgumentsFor(program, request), request.owner);
        if (!e.started)
            continue;
        const int status = WIFEXITED(e.status) ? WEXITSTATUS(e.status) : -1;
        // The helper that cannot show its chooser (no GTK, no display: 127, 3) leaves it to the next.
        if (helper && status != 0 && status != 1)
            continue;
        // Exit status 0 with names is a choice; anything else a cancel. The helper ends each name with
        // a NUL byte, so any name comes whole.
        return status == 0 && take(Lines(e.output, helper ? '\0' : '\n'));
    }
    // The layer's own: a path typed into a field, with what would give a real chooser.
    Box box;
    box.text = std::u16string(
                   u"No file chooser could be shown: install xdg-desktop-portal-gtk, or the GTK 3 "
                   u"library (libgtk-3-0) for the player's own. ") +
               (request.title.empty() ? (folder ? u"Folder:" : u"File:") : request.title);
    box.buttons = {IDOK, IDCANCEL};
    box.cancel = IDCANCEL;
    box.withEdit = true;
    std::u16string typed = request.folder;
    if (!typed.empty() && typed.back() != u'/')
        typed += u'/';
    for (;;) {
        if (RunBox(box, request.owner, request.title.empty() ? u"Open" : request.title, &typed) != IDOK)
            return false;
        if (Acceptable(typed, folder)) {
            paths->push_back(typed);
            return true;
        }
        box.done = false;
        box.text = (folder ? u"No such folder: " : u"No such file: ") + typed;
    }
}

GDBusConnection* OpenSessionBus(GCancellable* cancel) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancel, nullptr);
    if (!address)
        return nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel, nullptr);
    g_free(address);
    return bus;
}

void CloseSessionBus(GDBusConnection* bus) {
    if (!bus)
        return;
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

void NotifyDialogShown(HWND dialog) {
    std::function<void(HWND)> shown;
    {
        std::lock_guard<std::mutex> lock(TheHooks().mutex);
        shown = TheHooks().shown;
    }
    if (shown)
        shown(dialog);
}

namespace test {
void SetDialogHook(std::function<bool(const DialogRequest&, DialogAnswer*)> hook) {
    std::lock_guard<std::mutex> lock(TheHooks().mutex);
    TheHooks().answer = std::move(hook);
}
void SetDialogShownHook(std::function<void(HWND)> hook) {
    std::lock_guard<std::mutex> lock(TheHooks().mutex);
    TheHooks().shown = std::move(hook);
}
void SetChooserPrograms(std::vector<std::string> programs) {
    std::lock_guard<std::mutex> lock(TheHooks().mutex);
    TheHooks().programs = std::move(programs);
}
}  // namespace test

LRESULT DialogBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    Box* b = ControlState<Box>(hwnd);  // owned by the function that runs the box
    if (!b || msg == WM_NCDESTROY)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    return HandleMessage(b, msg, wParam, lParam);
}

}  // namespace vireola::ui

using namespace vireola::ui;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    DialogRequest request;
    request.kind = DialogRequest::Kind::MessageBox;
    request.owner = owner;
    request.text = text ? text : u"";
    request.title = caption ? caption : u"Error";
    request.style = type;
    DialogAnswer answer;
    if (AskHook(request, &answer))
        return answer.button;
    Box box;
    box.text = request.text;
    box.icon = type & 0xF0;
    ButtonsOf(type, &box);
    return RunBox(box, owner, request.title, nullptr);
}
