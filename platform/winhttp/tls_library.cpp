#include "platform/winhttp/tls_library.h"

#include <memory>
#include <string>

#include "platform/base/debug_channel.h"
#include "platform/base/library_functions.h"
#include "platform/winhttp/curl_library.h"

namespace vireola::winhttp {
namespace {

// Verified peers, TLS 1.2 or later, and a peer that ends the connection without closing TLS first
// ends a body that runs to the end of the connection rather than failing it (bodies with a length
// or chunks still see the cut).
SSL_CTX* NewContext(const TlsApi& tls) {
    SSL_CTX* context = tls.SSL_CTX_new(tls.TLS_client_method());
    if (!context)
        return nullptr;
    tls.SSL_CTX_ctrl(context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    tls.SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_COMPRESSION);
    tls.SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    return context;
}

std::unique_ptr<TlsApi> LoadTls(std::string* error) {
    LibraryFunctions library("libssl.so.3");
    auto api = std::make_unique<TlsApi>();
#define VIREOLA_TLS_TAKE(name) library.Take(api->name, #name);
    VIREOLA_TLS_FUNCTIONS(VIREOLA_TLS_TAKE)
#undef VIREOLA_TLS_TAKE
    if (!library.Complete(error))
        return nullptr;
    if (!api->OPENSSL_init_ssl(0, nullptr)) {
        *error = "libssl did not initialise";
        return nullptr;
    }
    api->systemContext = NewContext(*api);
    if (!api->systemContext || api->SSL_CTX_set_default_verify_paths(api->systemContext) != 1) {
        if (api->systemContext)
            api->SSL_CTX_free(api->systemContext);
        *error = "the system's certificate authorities cannot be read";
        return nullptr;
    }
    return api;
}

}  // namespace

SSL_CTX* NewContextTrusting(const TlsApi& tls, const char* path) {
    SSL_CTX* context = NewContext(tls);
    if (context && tls.SSL_CTX_load_verify_locations(context, path, nullptr) != 1) {
        tls.SSL_CTX_free(context);
        context = nullptr;
    }
    tls.ERR_clear_error();
    return context;
}

const TlsApi* Tls(const std::atomic<bool>* stop) {
    if (!PassLibraryLoadHold(stop))
        return nullptr;
    static const TlsApi* const api = [] {
        std::string error;
        std::unique_ptr<TlsApi> loaded = LoadTls(&error);
        if (!loaded)
            debug::Trace(debug::Area::net, "https is not available: %s", error.c_str());
        return loaded.release();
    }();
    return api;
}

}  // namespace vireola::winhttp
