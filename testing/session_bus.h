// A message bus of the test's own, and fake services on it, for code that talks to the desktop over
// the session bus.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vireola::testing {

// dbus-daemon listening in `folder`, made the session bus of this process while it lives.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::string& folder);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
    std::optional<std::string> saved_;
};

// One object of a service that owns `name` on the bus; calls are answered by the handler on a thread
// of the service's own. The handler's result (may be null: no values) is the reply. Reading a property
// calls the handler with the method "property:<name>" and no parameters.
class FakeBusService {
public:
    struct Call {
        std::string method;
        GVariant* parameters;
        std::string sender;  // the caller's unique name
    };
    using Handler = std::function<GVariant*(FakeBusService& service, const Call& call)>;

    FakeBusService(const std::string& address, const std::string& name, const std::string& path,
                   const std::string& introspectionXml, Handler handler);
    ~FakeBusService();
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;
    bool ok() const { return ok_; }
    // Emits a signal once the current call has been answered (from the handler) or at once.
    void EmitLater(const std::string& path, const std::string& interfaceName, const std::string& signal,
                   GVariant* parameters);
    // Each call's method and parameters as text (GVariant print form).
    std::vector<std::string> Calls();

private:
    bool Connect(const std::string& address, const std::string& name, const std::string& path,
                 const std::string& xml);
    static GVariant* Property(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                              const gchar* name, GError**, gpointer self);
    static void Dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

    Handler handler_;
    GMainContext* context_;
    GMainLoop* loop_;
    GDBusConnection* bus_ = nullptr;
    std::thread thread_;
    bool ok_ = false;
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace vireola::testing
