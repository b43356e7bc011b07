// The system's TLS library (OpenSSL's libssl), loaded by the first https exchange rather than at
// program start. The headers give the types; the functions are called through this table.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>

namespace vireola::winhttp {

// clang-format off
#define VIREOLA_TLS_FUNCTIONS(X)                                                                    \
    X(OPENSSL_init_ssl) X(TLS_client_method) X(SSL_CTX_new) X(SSL_CTX_free) X(SSL_CTX_ctrl)         \
    X(SSL_CTX_set_options) X(SSL_CTX_set_verify) X(SSL_CTX_set_default_verify_paths)                \
    X(SSL_CTX_load_verify_locations) X(SSL_new) X(SSL_free) X(SSL_set_fd) X(SSL_ctrl)               \
    X(SSL_set1_host) X(SSL_connect) X(SSL_read) X(SSL_write) X(SSL_get_error)                       \
    X(SSL_get_verify_result) X(ERR_clear_error)
// clang-format on

struct TlsApi {
#define VIREOLA_TLS_MEMBER(name) decltype(&::name) name = nullptr;
    VIREOLA_TLS_FUNCTIONS(VIREOLA_TLS_MEMBER)
#undef VIREOLA_TLS_MEMBER

    // A context that trusts the system's certificate authorities, made once and shared by every
    // exchange; null when it cannot be made.
    SSL_CTX* systemContext = nullptr;
};

// Loaded and set up once (thread-safe), after the program's hold on library loads (as libcurl);
// null when it cannot be loaded, which is said once on the net channel, or when `stop` was set
// while the hold lasted.
const TlsApi* Tls(const std::atomic<bool>* stop);

// A context that trusts only the certificates in the PEM file `path`; null when it cannot be read.
// The caller frees it.
SSL_CTX* NewContextTrusting(const TlsApi& tls, const char* path);

}  // namespace vireola::winhttp
