// The web-process extension of vireola-webhost: gives every frame a window.external whose property
// reads and method calls are answered by the player. Each get or call copies its arguments by value
// (bounded), sends one request over the helper's private socket and waits for the answer at most
// kAnswerMs; no page object is reachable from outside while it waits.
#include <jsc/jsc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/webview/wire.h"

namespace web = vireola::web;
using web::Value;

namespace {

constexpr int kAnswerMs = 2000;
// This depth, the byte limit below and the node count refuse a value outright; kMaxArrayItems
// merely cuts a list short.
constexpr int kMaxCopyDepth = 8;
constexpr size_t kMaxCopyBytes = 4u << 20;

// One connection serves every frame of this process. Ask does not return before its answer or a
// failure, so requests go out one at a time; g_nextId keeps rising across reconnects.
std::string g_socketPath;
int g_fd = -1;
std::string g_pending;
double g_nextId = 1;

// What one window.external object speaks for. Ask reads both addresses anew for each request, so
// they are those of the moment of the call, not of the object's creation.
struct External {
    WebKitWebPage* page;
    WebKitFrame* frame;
};

// Opens the connection on first need, and again after Drop. g_fd is set only once connect has
// succeeded, so a failed try leaves the next request free to try again.
bool Connect() {
    if (g_fd >= 0)
        return true;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its closing zero too, hence >=: where sun_path has 108 bytes, 107
    // characters are the longest that fit.
    if (fd < 0 || g_socketPath.size() >= sizeof addr.sun_path) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    std::memcpy(addr.sun_path, g_socketPath.c_str(), g_socketPath.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    g_fd = fd;
    // Bytes left from an earlier connection would be read as the start of the new one's first
    // frame.
    g_pending.clear();
    return true;
}

// Used after a failed write: part of a frame may already be out, and anything sent after it on the
// same stream would be misread.
void Drop() {
    if (g_fd >= 0)
        close(g_fd);
    g_fd = -1;
    g_pending.clear();
}

// Copies a page value into a tree; false when it is larger than allowed.
struct Copier {
    // Both counters run on through the whole life of a Copier, so their limits cover everything
    // copied with it, not each value alone.
    size_t nodes = 0;
    size_t bytes = 0;

    bool Copy(JSCValue* v, int depth, Value* out) {
        // The depth limit also ends values that contain themselves: for an object whose member is
        // the object itself, the copy at depth 9 is refused, and that false travels up through
        // every level.
        if (++nodes > web::kMaxNodes / 2 || depth > kMaxCopyDepth)
            return false;
        if (jsc_value_is_undefined(v)) {
            *out = Value();
        } else if (jsc_value_is_null(v)) {
            *out = Value::Null();
        } else if (jsc_value_is_boolean(v)) {
            *out = Value::Boolean(jsc_value_to_boolean(v));
        } else if (jsc_value_is_number(v)) {
            *out = Value::Number(jsc_value_to_double(v));
        } else if (jsc_value_is_string(v)) {
            char* s = jsc_value_to_string(v);
            *out = Value::String(s ? s : "");
            g_free(s);
            bytes += out->text.size();
        } else if (jsc_value_is_function(v)) {
            *out = Value();
        } else if (jsc_value_is_array(v)) {
            *out = Value::Array();
            // Script can give an array-like value any length, so it is read as a double and
            // checked below: NaN, infinite and negative lengths copy as an empty array.
            JSCValue* length = jsc_value_object_get_property(v, "length");
            double n = length ? jsc_value_to_double(length) : 0;
            if (length)
                g_object_unref(length);
            // Arrays are copied up to their first kMaxArrayItems items.
            size_t count =
                std::isfinite(n) && n > 0 ? static_cast<size_t>(std::min<double>(n, web::kMaxArrayItems)) : 0;
            // Sized before the loop, so the address of each item stays valid while the recursion
            // fills it.
            out->items.resize(count);
            for (size_t i = 0; i < count; ++i) {
                JSCValue* item = jsc_value_object_get_property_at_index(v, static_cast<guint>(i));
                bool ok = Copy(item, depth + 1, &out->items[i]);
                g_object_unref(item);
                if (!ok)
                    return false;
            }
        } else if (jsc_value_is_object(v)) {
            *out = Value::Object();
            // May be null for an object without properties; the loop and g_strfreev both accept
            // that. The list is ours to free on every way out.
            gchar** names = jsc_value_object_enumerate_properties(v);
            for (gchar** p = names; p && *p; ++p) {
                // Members beyond the limit are left out without failing the copy.
                if (out->members.size() >= web::kMaxArrayItems)
                    break;
                JSCValue* member = jsc_value_object_get_property(v, *p);
                Value copy;
                bool ok = Copy(member, depth + 1, &copy);
                g_object_unref(member);
                if (!ok) {
                    g_strfreev(names);
                    return false;
                }
                // Names count towards the byte limit as well, or many long names with tiny values
                // would slip past it.
                bytes += std::strlen(*p);
                out->members.emplace_back(*p, std::move(copy));
            }
            g_strfreev(names);
        } else {
            *out = Value();
        }
        // Checked after each value, nested ones included, so an oversized tree stops early instead
        // of being copied to its end.
        return bytes <= kMaxCopyBytes;
    }
};

// Builds the script value for a reply tree, children first. The caller owns the returned
// reference; setting an item or member takes its own, which is why each child is released right
// after.
JSCValue* ToScript(JSCContext* ctx, const Value& v) {
    switch (v.type) {
        case Value::Type::Null:
            return jsc_value_new_null(ctx);
        case Value::Type::Boolean:
            return jsc_value_new_boolean(ctx, v.boolean);
        case Value::Type::Number:
            return jsc_value_new_number(ctx, v.number);
        case Value::Type::String: {
            // Passed with its length, so text holding a zero byte is not cut there.
            GBytes* bytes = g_bytes_new(v.text.data(), v.text.size());
            JSCValue* s = jsc_value_new_string_from_bytes(ctx, bytes);
            g_bytes_unref(bytes);
            return s;
        }
        case Value::Type::Array: {
            JSCValue* a = jsc_value_new_array(ctx, G_TYPE_NONE);
            for (size_t i = 0; i < v.items.size(); ++i) {
                JSCValue* item = ToScript(ctx, v.items[i]);
                jsc_value_object_set_property_at_index(a, static_cast<guint>(i), item);
                g_object_unref(item);
            }
            return a;
        }
        case Value::Type::Object: {
            JSCValue* o = jsc_value_new_object(ctx, nullptr, nullptr);
            for (const auto& [name, member] : v.members) {
                JSCValue* item = ToScript(ctx, member);
                jsc_value_object_set_property(o, name.c_str(), item);
                g_object_unref(item);
            }
            return o;
        }
        default:
            return jsc_value_new_undefined(ctx);
    }
}

// One request to the player; false with the reason when there is no answer.
bool Ask(const External* ext, const char* kind, const char* name, Value args, Value* answer,
         std::string* why) {
    if (!Connect()) {
        *why = "window.external: the player cannot be reached";
        return false;
    }
    double id = g_nextId++;
    const char* top = webkit_web_page_get_uri(ext->page);
    const char* frame = webkit_frame_get_uri(ext->frame);
    Value request = Value::Object()
                        .Set("op", Value::String("script"))
                        .Set("page", Value::Number(static_cast<double>(webkit_web_page_get_id(ext->page))))
                        .Set("id", Value::Number(id))
                        .Set("kind", Value::String(kind))
                        .Set("name", Value::String(name))
                        .Set("args", std::move(args))
                        .Set("top", Value::String(top ? top : ""))
                        .Set("frame", Value::String(frame ? frame : ""));
    // A failed write drops the connection and fails this request without a retry; the next request
    // connects again.
    if (!web::WriteAll(g_fd, web::Frame(request))) {
        Drop();
        *why = "window.external: the player cannot be reached";
        return false;
    }
    // Answers of requests that timed out earlier are skipped.
    for (;;) {
        Value reply;
        if (!web::ReadFrame(g_fd, kAnswerMs, &g_pending, &reply)) {
            *why = "window.external: the player did not answer in time";
            return false;
        }
        // Ids only rise, so a lower one belongs to a request given up earlier. If request 7 timed
        // out and 8 is waiting, the late reply 7 is read first, skipped, and the loop reads on for
        // 8.
        if (reply.Num("id") < id)
            continue;
        *answer = std::move(reply);
        return true;
    }
}

// Turns a reply into what script sees, for gets and calls alike: an exception when "ok" is not
// set, undefined when a good reply carries no value.
JSCValue* Answer(JSCContext* ctx, const Value& reply) {
    if (!reply.Flag("ok")) {
        jsc_context_throw(ctx, reply.Text("error", "window.external: the call failed").c_str());
        return jsc_value_new_undefined(ctx);
    }
    const Value* v = reply.Find("value");
    return v ? ToScript(ctx, *v) : jsc_value_new_undefined(ctx);
}

struct MethodData {
    External* ext;
    std::string name;
};

// Runs when script calls a function made by GetProperty. After a throw the undefined result is
// only a placeholder; script sees the exception.
JSCValue* CallMethod(GPtrArray* args, gpointer data) {
    auto* m = static_cast<MethodData*>(data);
    JSCContext* ctx = jsc_context_get_current();
    Value list = Value::Array();
    // One Copier for all arguments: two strings of 3 MB each pass alone, but the second brings the
    // sum to 6 MB, over the 4 MB limit, and the call is refused before anything is sent.
    Copier copier;
    for (guint i = 0; i < args->len; ++i) {
        Value copy;
        if (!copier.Copy(static_cast<JSCValue*>(g_ptr_array_index(args, i)), 0, &copy)) {
            jsc_context_throw(ctx, "window.external: an argument is too large");
            return jsc_value_new_undefined(ctx);
        }
        list.items.push_back(std::move(copy));
    }
    Value reply;
    std::string why;
    if (!Ask(m->ext, "call", m->name.c_str(), std::move(list), &reply, &why)) {
        jsc_context_throw(ctx, why.c_str());
        return jsc_value_new_undefined(ctx);
    }
    return Answer(ctx, reply);
}

// Called for each property read. Returning null leaves the name to the ordinary lookup, so turning
// the object into text sends no request; "Symbol.iterator" is left alone by its first seven
// characters.
JSCValue* GetProperty(JSCClass*, JSCContext* ctx, gpointer instance, const char* name) {
    auto* ext = static_cast<External*>(instance);
    // Names of the object's own machinery stay with script.
    if (!name || std::strcmp(name, "toString") == 0 || std::strcmp(name, "valueOf") == 0 ||
        std::strcmp(name, "constructor") == 0 || std::strncmp(name, "Symbol.", 7) == 0)
        return nullptr;
    Value reply;
    std::string why;
    if (!Ask(ext, "get", name, Value::Array(), &reply, &why)) {
        jsc_context_throw(ctx, why.c_str());
        return jsc_value_new_undefined(ctx);
    }
    // A method call by script therefore takes two requests: external.Foo(1) first gets "Foo",
    // learns that it is a method, and the returned function then sends the call. Each get makes a
    // new function with its own MethodData, freed along with it.
    if (reply.Flag("ok") && reply.Flag("method")) {
        auto* data = new MethodData{ext, name};
        return jsc_value_new_function_variadic(
            ctx, name, G_CALLBACK(CallMethod), data, [](gpointer d) { delete static_cast<MethodData*>(d); },
            JSC_TYPE_VALUE);
    }
    return Answer(ctx, reply);
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
    // Static, so it outlives every class registered with it. Only the getter is filled: writing,
    // deleting or listing properties sends nothing to the player.
    static JSCClassVTable vtable = {GetProperty, nullptr, nullptr, nullptr, nullptr,
                                    nullptr,     nullptr, nullptr, nullptr};
    // One class per context: a frame keeps its context across its documents.
    auto* cls = static_cast<JSCClass*>(g_object_get_data(G_OBJECT(ctx), "vireola-external"));
    if (!cls) {
        cls = jsc_context_register_class(ctx, "VireolaExternal", nullptr, &vtable,
                                         [](gpointer p) { delete static_cast<External*>(p); });
        // The context owns the class, so the pointer is kept without a reference or a destroy
        // function.
        g_object_set_data(G_OBJECT(ctx), "vireola-external", cls);
    }
    // Each cleared window gets a fresh object with its own External, which the class's destroy
    // function deletes when the object is collected.
    JSCValue* object = jsc_value_new_object(ctx, new External{page, frame}, cls);
    jsc_context_set_value(ctx, "external", object);
    g_object_unref(object);
    // The frame handed out its context with a reference for the caller, unlike the class above.
    g_object_unref(ctx);
}

}  // namespace

// WebKit finds this entry point by its exact name, hence the C linkage. No connection is made
// here; that waits for the first request.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                               const GVariant* data) {
    if (data && g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE_STRING))
        g_socketPath = g_variant_get_string(const_cast<GVariant*>(data), nullptr);
    // The default world is the one the page's own script runs in; an object set in another world
    // would be invisible to it. The signal comes for every frame, and again for each new document.
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(OnWindowObjectCleared), nullptr);
}
