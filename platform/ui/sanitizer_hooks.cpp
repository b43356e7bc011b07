// fontconfig keeps its pattern caches for the life of the process; LeakSanitizer would report them at
// exit in every program that lays out text. Only that library's allocations are exempt.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
