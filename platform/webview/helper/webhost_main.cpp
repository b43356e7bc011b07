// vireola-webhost: the web page helper. It shows pages with WebKitGTK in GTK plugs that the player
// embeds into its windows (XEmbed), reports loads, failures and presses, and relays the pages' calls
// on window.external between its web-process extension and the player.
//
// Channel to the player: the descriptor given as --fd=N, frames of platform/webview/wire.h. Channel
// to the extension: a Unix socket in a private folder (0700), whose path the extension gets as its
// initialisation data. The helper ends when the player's channel closes.
//
// Pages share one web process where the engine lets them: every view after the first is related to
// a live one (WebKit's related-view), so a second page costs little more than the first.
//
// Policy: hardware acceleration is never used (software rendering everywhere, also under Xvfb);
// WebKit's sandbox is on where bubblewrap can make namespaces on this machine, off (and said) where
// it cannot. TLS certificates are verified; a test build trusts a test certificate for loopback hosts
// only, named by VIREOLA_WEBHOST_TEST_CERT.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/webview/wire.h"

namespace web = vireola::web;
using web::Value;

namespace {

struct View {
    uint64_t id = 0;
    GtkWidget* window = nullptr;  // a plug, or an offscreen window without a socket
    WebKitWebView* web = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::vector<std::string> hosts;
    bool hostLoad = false;     // the player asked for the load under way: it may go anywhere
    bool historyLoad = false;  // a load of the history or a reload is under way: it stays
    bool failed = false;       // the load under way failed (reported)
    bool refused = false;      // the load under way went to another host and was refused
    std::string shown;         // the address of the document that shows (as this helper loaded it)
    std::string started;       // the address the load under way started at
    std::string asked;         // the address the player asked for last
    std::vector<std::string> frameOrigins;  // of the documents this helper let into the page's frames
};

struct Pending {
    int client;
    double extId;
};

int g_player = -1;
std::string g_fromPlayer;
WebKitWebContext* g_context = nullptr;
WebKitSettings* g_settings = nullptr;
std::map<uint64_t, View*> g_views;
std::map<int, std::string> g_clients;  // extension connections and their unread bytes
std::map<double, Pending> g_pending;
double g_nextRequest = 1;
std::string g_socketDir;
std::string g_socketPath;

bool g_ending = false;

// Ends the loop; called before it runs, the loop is not entered.
void EndServing() {
    g_ending = true;
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

void Send(const Value& v) {
    if (g_player >= 0 && !web::WriteAll(g_player, web::Frame(v))) {
        // The player is gone: nothing left to serve.
        EndServing();
    }
}

Value Op(const char* op, const View* v) {
    return Value::Object()
        .Set("op", Value::String(op))
        .Set("view", Value::Number(static_cast<double>(v->id)));
}

bool IsHttp(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// ---- Views ----

void OnLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
    View* v = static_cast<View*>(data);
    const char* uri = webkit_web_view_get_uri(web);
    std::string url = uri ? uri : "";
    if (event == WEBKIT_LOAD_STARTED) {
        v->failed = false;
        v->refused = false;
        v->started = url;
        Send(Op("uri", v).Set("url", Value::String(url)));
    } else if (event == WEBKIT_LOAD_COMMITTED && url == "about:blank" && !v->started.empty() &&
               v->started != url) {
        // The engine shows a blank page, and says nothing, for an address it will not load (a port
        // it does not connect to): that load failed.
        if (!v->failed) {
            v->failed = true;
            Send(Op("failed", v)
                     .Set("url", Value::String(v->started))
                     .Set("code", Value::Number(-WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT - 1)));
        }
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        v->hostLoad = v->historyLoad = false;
        v->shown = url;
        v->frameOrigins.clear();
        Send(Op("uri", v).Set("url", Value::String(url)));
    } else if (event == WEBKIT_LOAD_FINISHED) {
        v->hostLoad = v->historyLoad = false;
        if (v->refused)  // the document that was shown still shows
            Send(Op("uri", v).Set("url", Value::String(v->shown)));
        else if (!v->failed)
            Send(Op("loaded", v).Set("url", Value::String(url)));
    }
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    View* v = static_cast<View*>(data);
    // A load replaced by a newer one, or stopped by this helper's own policy, is no failure.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return FALSE;
    if (!v->failed) {
        v->failed = true;
        Send(Op("failed", v)
                 .Set("url", Value::String(uri ? uri : ""))
                 .Set("code", Value::Number(-error->code - 1)));
    }
    return TRUE;  // no engine error page: the host shows its own
}

bool MayKeep(const View* v, const std::string& url) {
    if (url == "about:blank")
        return true;
    return web::IsServiceUrl(url, v->hosts);
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    View* v = static_cast<View*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
        if (uri && IsHttp(uri))
            Send(Op("open", v).Set("url", Value::String(uri)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        // Frames of a page may come from anywhere (their script gets no answer); which host the page
        // itself may show is decided at its response, the first point where the main frame is known.
        WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitNavigationType nav = webkit_navigation_action_get_navigation_type(a);
        if (nav == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || nav == WEBKIT_NAVIGATION_TYPE_RELOAD)
            v->historyLoad = true;
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(r);
        const char* uri = webkit_uri_response_get_uri(response);
        const std::string url = uri ? uri : "";
        if (!webkit_response_policy_decision_is_main_frame_main_resource(r)) {
            // A frame's document: its origin is one that page script of this view may speak from.
            std::string origin = web::OriginOf(url);
            if (!origin.empty() &&
                std::find(v->frameOrigins.begin(), v->frameOrigins.end(), origin) == v->frameOrigins.end())
                v->frameOrigins.push_back(origin);
            return FALSE;
        }
        // The player's own load that was redirected away from the service's hosts is stopped: the
        // player picked the address, not where it leads.
        if (v->hostLoad && web::OriginOf(url) != web::OriginOf(v->asked) && !MayKeep(v, url)) {
            v->failed = true;
            Send(Op("failed", v).Set("url", Value::String(url)).Set("code", Value::Number(-2000)));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // The player's own loads, the history and reloads stay; the page's own navigation elsewhere
        // goes to the desktop's browser, so the script object never serves a page the player did not
        // pick.
        if (!v->hostLoad && !v->historyLoad && !MayKeep(v, url)) {
            v->refused = true;
            if (IsHttp(url))
                Send(Op("open", v).Set("url", Value::String(url)));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        guint status = webkit_uri_response_get_status_code(response);
        if (status >= 400) {
            v->failed = true;
            Send(
                Op("failed", v).Set("url", Value::String(uri ? uri : "")).Set("code", Value::Number(status)));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

gboolean OnButtonPress(GtkWidget*, GdkEventButton*, gpointer data) {
    Send(Op("press", static_cast<View*>(data)));
    return FALSE;
}

void OnWebProcessTerminated(WebKitWebView* web, WebKitWebProcessTerminationReason, gpointer data) {
    View* v = static_cast<View*>(data);
    const char* uri = webkit_web_view_get_uri(web);
    v->failed = true;
    Send(Op("failed", v).Set("url", Value::String(uri ? uri : "")).Set("code", Value::Number(-1000)));
}

void SetScrollbars(View* v, bool shown) {
    webkit_user_content_manager_remove_all_style_sheets(v->content);
    if (shown)
        return;
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new("html, body { overflow: hidden !important; }",
                                                              WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(v->content, sheet);
    webkit_user_style_sheet_unref(sheet);
}

// A plug whose socket went first is sent a delete event, and would destroy itself under its view: it
// only hides, and the player's "destroy" ends it.
gboolean OnPlugDelete(GtkWidget* plug, GdkEvent*, gpointer) {
    gtk_widget_hide(plug);
    return TRUE;
}

void Create(const Value& f) {
    auto* v = new View;
    v->id = static_cast<uint64_t>(f.Num("view"));
    auto socket = static_cast<Window>(f.Num("socket"));
    int width = std::max(1, static_cast<int>(f.Num("width", 1)));
    int height = std::max(1, static_cast<int>(f.Num("height", 1)));
    v->window = socket ? gtk_plug_new(socket) : gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(v->window), width, height);
    g_signal_connect(v->window, "delete-event", G_CALLBACK(OnPlugDelete), nullptr);
    v->content = webkit_user_content_manager_new();
    // Related to a live view, the new one shares its web process (and the context with it).
    WebKitWebView* related = g_views.empty() ? nullptr : g_views.begin()->second->web;
    if (related)
        v->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                              g_settings, "user-content-manager", v->content, nullptr));
    else
        v->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_context, "settings",
                                              g_settings, "user-content-manager", v->content, nullptr));
    gtk_container_add(GTK_CONTAINER(v->window), GTK_WIDGET(v->web));
    g_signal_connect(v->web, "load-changed", G_CALLBACK(OnLoadChanged), v);
    g_signal_connect(v->web, "load-failed", G_CALLBACK(OnLoadFailed), v);
    g_signal_connect(v->web, "decide-policy", G_CALLBACK(OnDecidePolicy), v);
    g_signal_connect(v->web, "button-press-event", G_CALLBACK(OnButtonPress), v);
    g_signal_connect(v->web, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), v);
    gtk_widget_show_all(v->window);
    if (!socket)
        gtk_window_resize(GTK_WINDOW(v->window), width, height);
    g_views[v->id] = v;
}

void Destroy(View* v) {
    g_views.erase(v->id);
    gtk_widget_destroy(v->window);
    g_object_unref(v->content);
    delete v;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<') {
            // '<' escaped too, so "</script>" inside the text ends nothing.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    // U+2028 and U+2029 end lines in older script parsers.
    for (const char* sep : {"\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        size_t at;
        while ((at = out.find(sep)) != std::string::npos)
            out.replace(at, 3, sep[2] == '\xA8' ? "\\u2028" : "\\u2029");
    }
    return out + "\"";
}

// ---- The player's frames ----

void FromPlayer(const Value& f) {
    const std::string op = f.Text("op");
    if (op == "create") {
        Create(f);
        return;
    }
    if (op == "ping") {  // the player's liveness check
        Send(Value::Object().Set("op", Value::String("pong")).Set("id", Value::Number(f.Num("id"))));
        return;
    }
    if (op == "reply") {
        auto it = g_pending.find(f.Num("id"));
        if (it == g_pending.end())
            return;
        Pending p = it->second;
        g_pending.erase(it);
        if (g_clients.count(p.client)) {
            Value out = f;
            out.Set("id", Value::Number(p.extId));
            web::WriteAll(p.client, web::Frame(out));
        }
        return;
    }
    auto it = g_views.find(static_cast<uint64_t>(f.Num("view")));
    if (it == g_views.end())
        return;
    View* v = it->second;
    if (op == "navigate") {
        v->hostLoad = true;
        v->asked = f.Text("url");
        webkit_web_view_load_uri(v->web, f.Text("url").c_str());
    } else if (op == "back") {
        webkit_web_view_go_back(v->web);
    } else if (op == "forward") {
        webkit_web_view_go_forward(v->web);
    } else if (op == "reload") {
        webkit_web_view_reload(v->web);
    } else if (op == "stop") {
        webkit_web_view_stop_loading(v->web);
    } else if (op == "write") {
        std::string script =
            "document.open();document.write(" + JsonString(f.Text("html")) + ");document.close();";
        webkit_web_view_evaluate_javascript(v->web, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    } else if (op == "hosts") {
        v->hosts.clear();
        if (const Value* hosts = f.Find("hosts"))
            for (const Value& h : hosts->items)
                v->hosts.push_back(h.text);
    } else if (op == "scrollbars") {
        SetScrollbars(v, f.Flag("shown", true));
    } else if (op == "size") {
        gtk_window_resize(GTK_WINDOW(v->window), std::max(1, static_cast<int>(f.Num("width", 1))),
                          std::max(1, static_cast<int>(f.Num("height", 1))));
    } else if (op == "destroy") {
        Destroy(v);
    }
}

gboolean OnPlayerReadable(gint fd, GIOCondition, gpointer) {
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
        EndServing();
        return G_SOURCE_REMOVE;
    }
    g_fromPlayer.append(buf, static_cast<size_t>(n));
    std::vector<Value> frames;
    if (!web::TakeFrames(&g_fromPlayer, &frames)) {
        EndServing();
        return G_SOURCE_REMOVE;
    }
    for (const Value& f : frames)
        FromPlayer(f);
    return G_SOURCE_CONTINUE;
}

// ---- The extension's requests ----

View* ViewOfPage(uint64_t page) {
    for (auto& [id, v] : g_views)
        if (webkit_web_view_get_page_id(v->web) == page)
            return v;
    return nullptr;
}

void FromExtension(int client, const Value& f) {
    if (f.Text("op") != "script")
        return;
    View* v = ViewOfPage(static_cast<uint64_t>(f.Num("page")));
    if (!v) {
        web::WriteAll(client, web::Frame(Value::Object()
                                             .Set("op", Value::String("reply"))
                                             .Set("id", Value::Number(f.Num("id")))
                                             .Set("ok", Value::Boolean(false))
                                             .Set("error", Value::String("no host for this page"))));
        return;
    }
    double id = g_nextRequest++;
    g_pending[id] = {client, f.Num("id")};
    Value out = f;
    out.Set("view", Value::Number(static_cast<double>(v->id)));
    // The page's script can run before this helper hears that its load committed: a page that claims
    // the address the view is loading (which this helper asked for or followed) is that page.
    std::string top = v->shown;
    const char* loading = webkit_web_view_get_uri(v->web);
    if (loading && f.Text("top") == loading)
        top = loading;
    web::VouchForScriptRequest(top, v->frameOrigins, &out);
    out.Set("id", Value::Number(id));
    Send(out);
}

gboolean OnClientReadable(gint fd, GIOCondition, gpointer) {
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    std::vector<Value> frames;
    if (n <= 0 ||
        !web::TakeFrames(&(g_clients[fd] += std::string(buf, n > 0 ? static_cast<size_t>(n) : 0)), &frames)) {
        g_clients.erase(fd);
        close(fd);
        return G_SOURCE_REMOVE;
    }
    for (const Value& f : frames)
        FromExtension(fd, f);
    return G_SOURCE_CONTINUE;
}

gboolean OnListenReadable(gint fd, GIOCondition, gpointer) {
    int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return G_SOURCE_CONTINUE;
    // Only this user's processes may ask (the folder is 0700 already).
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        close(client);
        return G_SOURCE_CONTINUE;
    }
    g_clients[client];
    g_unix_fd_add(client, G_IO_IN, OnClientReadable, nullptr);
    return G_SOURCE_CONTINUE;
}

int Listen() {
    std::string base = "/tmp";
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/' && access(run, W_OK) == 0)
        base = run;
    std::string tmpl = base + "/vireola-webhost-XXXXXX";
    std::vector<char> dir(tmpl.begin(), tmpl.end());
    dir.push_back('\0');
    if (!mkdtemp(dir.data()))
        return -1;
    g_socketDir = dir.data();
    chmod(g_socketDir.c_str(), 0700);
    g_socketPath = g_socketDir + "/ext";
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || g_socketPath.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, g_socketPath.c_str(), g_socketPath.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// WebKit's sandbox needs bubblewrap to make user namespaces, which containers often forbid.
bool SandboxWorks() {
    if (const char* off = std::getenv("VIREOLA_WEBHOST_SANDBOX"); off && std::string(off) == "0")
        return false;
    gchar* bwrap = g_find_program_in_path("bwrap");
    if (!bwrap)
        return false;
    const gchar* argv[] = {bwrap,  "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/",
                           "true", nullptr};
    gint status = -1;
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, flags, nullptr, nullptr, nullptr,
                                nullptr, &status, nullptr);
    g_free(bwrap);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

std::string ProgramFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

// The extension's wait for the player's answer; 0 keeps its own. Only tests set it: the player under
// the sanitizers on a loaded machine needs longer for 10,000 songs than users ever should.
int AnswerMs() {
#ifdef VIREOLA_WEBHOST_TEST_TRUST
    if (const char* ms = std::getenv("VIREOLA_WEBHOST_TEST_ANSWER_MS"))
        return std::max(0, std::atoi(ms));
#endif
    return 0;
}

void TrustTestCertificate() {
#ifdef VIREOLA_WEBHOST_TEST_TRUST
    const char* path = std::getenv("VIREOLA_WEBHOST_TEST_CERT");
    if (!path || !*path)
        return;
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_file(path, &error);
    if (!cert) {
        std::fprintf(stderr, "vireola-webhost: test certificate not read: %s\n", error->message);
        g_error_free(error);
        return;
    }
    for (const char* host : {"127.0.0.1", "localhost"})
        webkit_web_context_allow_tls_certificate_for_host(g_context, cert, host);
    g_object_unref(cert);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--fd=", 5) == 0)
            g_player = std::atoi(argv[i] + 5);
    if (g_player < 0) {
        std::fprintf(stderr, "vireola-webhost: started by the player only (--fd=N)\n");
        return 2;
    }
    // Software rendering: no GPU is assumed (Xvfb has none).
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    // No accessibility bus is asked for: the player's own windows carry none either.
    setenv("NO_AT_BRIDGE", "1", 0);
    // Pages go into the player's windows as GTK plugs, which exist on X11 only: in a Wayland session
    // GTK would pick Wayland first.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "vireola-webhost: no display\n");
        return 3;
    }
    int listener = Listen();
    if (listener < 0) {
        std::fprintf(stderr, "vireola-webhost: no socket for the page extension\n");
        return 4;
    }
    bool sandbox = SandboxWorks();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    g_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_sandbox_enabled(g_context, sandbox);
    if (sandbox)
        webkit_web_context_add_path_to_sandbox(g_context, g_socketDir.c_str(), FALSE);
    else
        std::fprintf(stderr,
                     "vireola-webhost: WebKit's sandbox is off (bubblewrap cannot make namespaces here)\n");
    webkit_web_context_set_web_extensions_directory(g_context,
                                                    (ProgramFolder() + "webhost-extension").c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        g_context, g_variant_new("(si)", g_socketPath.c_str(), AnswerMs()));
    webkit_web_context_set_cache_model(g_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    TrustTestCertificate();
    g_settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(g_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(g_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(g_settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(g_settings, FALSE);

    g_unix_fd_add(g_player, G_IO_IN, OnPlayerReadable, nullptr);
    g_unix_fd_add(listener, G_IO_IN, OnListenReadable, nullptr);
    Send(Value::Object().Set("op", Value::String("hello")).Set("sandbox", Value::Boolean(sandbox)));
    if (!g_ending)
        gtk_main();

    while (!g_views.empty())
        Destroy(g_views.begin()->second);
    close(listener);
    unlink(g_socketPath.c_str());
    rmdir(g_socketDir.c_str());
    return 0;
}
