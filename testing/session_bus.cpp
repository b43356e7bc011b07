/*
 * Runs a D-Bus daemon for a test and puts fake services on it. PrivateSessionBus starts the
 * daemon, reads its address from a pipe and publishes it in the environment until destruction.
 * FakeBusService connects to a given address and exports one object from a thread with its own
 * main loop. GDBus hands method calls and property reads to that thread, which passes them to the
 * handler, while a mutex guards the call list that other threads read.
 */
#include "testing/session_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>

extern char** environ;

namespace vireola::testing {

PrivateSessionBus::PrivateSessionBus(const std::string& folder) {
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        saved_ = bus;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string listen = "--address=unix:path=" + folder + "/bus";
    // With --nofork the spawned pid is the daemon itself, so the destructor's kill and waitpid
    // reach it.
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address", listen.c_str(), nullptr};
    int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed first, or a daemon that exits without printing a
    // newline would leave the read below waiting forever instead of seeing end of file.
    close(fds[1]);
    char c;
    while (rc == 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        address_ += c;
    close(fds[0]);
    // The pid is unspecified after a failed spawn; -1 makes the destructor skip the kill.
    if (rc != 0)
        pid_ = -1;
    if (!address_.empty())
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (saved_)
        setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

FakeBusService::FakeBusService(const std::string& address, const std::string& name, const std::string& path,
                               const std::string& xml, Handler handler)
    : handler_(std::move(handler)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([&, address, name, path, xml] {
        // Must precede Connect: GDBus delivers an object's calls to the context that is the
        // thread's default when the object is registered.
        g_main_context_push_thread_default(context_);
        ready.set_value(Connect(address, name, path, xml));
        g_main_loop_run(loop_);
        if (bus_) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_main_context_pop_thread_default(context_);
    });
    ok_ = started.get();
}

FakeBusService::~FakeBusService() {
    // The thread uses both the loop and the context until it ends, so it is joined before they are
    // released.
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

bool FakeBusService::Connect(const std::string& address, const std::string& name, const std::string& path,
                             const std::string& xml) {
    if (address.empty())
        return false;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus_)
        return false;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
    if (!info)
        return false;
    static const GDBusInterfaceVTable vtable = {
        &FakeBusService::Dispatch, &FakeBusService::Property, nullptr, {}};
    bool registered = true;
    for (GDBusInterfaceInfo** i = info->interfaces; *i; ++i)
        registered &=
            g_dbus_connection_register_object(bus_, path.c_str(), *i, &vtable, this, nullptr, nullptr) != 0;
    g_dbus_node_info_unref(info);
    // Flag 4 asks not to be queued: if the name is already owned, the reply is 3 rather than a
    // place in the queue, and ok() is false.
    GVariant* owned = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    guint32 reply = 0;
    if (owned) {
        g_variant_get(owned, "(u)", &reply);
        g_variant_unref(owned);
    }
    return registered && reply == 1;  // the primary owner
}

void FakeBusService::Dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* me = static_cast<FakeBusService*>(self);
    {
        gchar* text = g_variant_print(parameters, FALSE);
        std::lock_guard<std::mutex> lock(me->mutex_);
        me->calls_.push_back(std::string(method) + text);
        g_free(text);
    }
    const gchar* sender = g_dbus_method_invocation_get_sender(invocation);
    GVariant* result =
        me->handler_ ? me->handler_(*me, Call{method, parameters, sender ? sender : ""}) : nullptr;
    g_dbus_method_invocation_return_value(invocation, result);
}

// Unlike method calls, property reads are not added to the call list.
GVariant* FakeBusService::Property(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                   const gchar* name, GError**, gpointer self) {
    auto* me = static_cast<FakeBusService*>(self);
    return me->handler_
               ? me->handler_(*me, Call{std::string("property:") + name, nullptr, sender ? sender : ""})
               : nullptr;
}

void FakeBusService::EmitLater(const std::string& path, const std::string& interfaceName,
                               const std::string& signal, GVariant* parameters) {
    struct Signal {
        GDBusConnection* bus;
        std::string path, interface, name;
        GVariant* parameters;
    };
    // Sinking the reference keeps a floating variant alive until the callback, which drops it
    // after emitting.
    auto* s = new Signal{bus_, path, interfaceName, signal, g_variant_ref_sink(parameters)};
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Signal*>(data);
            g_dbus_connection_emit_signal(s->bus, nullptr, s->path.c_str(), s->interface.c_str(),
                                          s->name.c_str(), s->parameters, nullptr);
            g_dbus_connection_flush_sync(s->bus, nullptr, nullptr);
            g_variant_unref(s->parameters);
            delete s;
            return G_SOURCE_REMOVE;
        },
        s, nullptr);
    // The source runs on the service's thread, which is busy while a handler executes, so a signal
    // queued from the handler goes out after Dispatch has returned the reply.
    g_source_attach(idle, context_);
    g_source_unref(idle);
}

std::vector<std::string> FakeBusService::Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

}  // namespace vireola::testing
