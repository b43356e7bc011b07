// A shared object for the module tests to load.
extern "C" __attribute__((visibility("default"))) int vireola_test_answer() {
    return 42;
}
