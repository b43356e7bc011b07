// Linked into the programs that send requests (the player, the update tool), never into a library:
// libcurl's TLS is OpenSSL's, but its RTMP and LDAP libraries bring GnuTLS along, which sets itself
// up as it is loaded (crypto back ends, priorities, system configuration: some 0.8 MB). Those
// protocols are never asked for here (requests allow only HTTP and HTTPS), so GnuTLS is never used.
// GnuTLS asks the program through this symbol, which vireola_skips_gnutls_init() exports.
extern "C" __attribute__((visibility("default"))) int _gnutls_global_init_skip() {
    return 1;
}
