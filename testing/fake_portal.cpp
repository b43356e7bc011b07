/*
 * Plays the desktop portal's file chooser on a test bus. The handler given to service_ answers a
 * read of the version property directly and treats other calls as OpenFile: it works out the
 * request's object path, schedules the Response signal there and returns the path. SetAnswer
 * changes what later requests receive, and mutex_ guards those values because the handler reads
 * them too.
 */
#include "testing/fake_portal.h"

#include <algorithm>

namespace vireola::testing {

// The handler captures `this`. service_ is the last member, so the answer fields exist before it
// starts and outlive it on destruction.
FakePortal::FakePortal(const std::string& address, guint32 version)
    : service_(address, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
               "<node><interface name='org.freedesktop.portal.FileChooser'><method name='OpenFile'>"
               "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
               "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
               "<property name='version' type='u' access='read'/></interface></node>",
               [this, version](FakeBusService& bus, const FakeBusService::Call& call) -> GVariant* {
                   if (call.method == "property:version")
                       return g_variant_new_uint32(version);
                   const gchar* token = "t";
                   GVariant* options = g_variant_get_child_value(call.parameters, 2);
                   g_variant_lookup(options, "handle_token", "&s", &token);
                   // The path follows the portal's rule, which lets a client subscribe before it
                   // calls: sender ":1.42" with token "abc" ends in "1_42/abc".
                   std::string sender = call.sender.substr(1);
                   std::replace(sender.begin(), sender.end(), '.', '_');
                   const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
                   // `token` may point into the options, so they are released after the path has
                   // copied it.
                   g_variant_unref(options);
                   std::lock_guard lock(mutex_);
                   std::vector<const char*> list;
                   for (auto& u : uris_)
                       list.push_back(u.c_str());
                   GVariantBuilder results;
                   g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
                   // The list has no terminating null, so its length is passed; the strings are
                   // copied into the variant.
                   g_variant_builder_add(&results, "{sv}", "uris",
                                         g_variant_new_strv(list.data(), static_cast<gssize>(list.size())));
                   bus.EmitLater(path, "org.freedesktop.portal.Request", "Response",
                                 g_variant_new("(u@a{sv})", response_, g_variant_builder_end(&results)));
                   return g_variant_new("(o)", path.c_str());
               }) {}

std::vector<std::string> FakePortal::Requests() {
    std::vector<std::string> out;
    for (auto& c : service_.Calls()) {
        // Keeps the entries that begin with "OpenFile", which leaves out reads of the version
        // property.
        if (c.rfind("OpenFile", 0) == 0)
            out.push_back(c);
    }
    return out;
}

void FakePortal::SetAnswer(std::vector<std::string> uris, guint32 response) {
    std::lock_guard lock(mutex_);
    uris_ = std::move(uris);
    response_ = response;
}

}  // namespace vireola::testing
