/*
 * Holds the pointer behind CurrentEngine, which falls back to HelperEngine while it is null; the
 * pointer is never deleted here.
 */
#include "platform/webview/engine.h"

#include <atomic>

namespace vireola::web {

Engine& HelperEngine();  // helper_engine.cpp

namespace {
std::atomic<Engine*> g_installed{nullptr};
}

Engine& CurrentEngine() {
    Engine* e = g_installed.load();
    return e ? *e : HelperEngine();
}

void InstallEngine(Engine* engine) {
    g_installed.store(engine);
}

}  // namespace vireola::web
