// A test plug-in of one make (FIXTURE_KEEP, FIXTURE_DECLINE, FIXTURE_NO_INIT, FIXTURE_NO_UNINIT). It
// records its calls in the process environment (VIREOLA_FIXTURE_PLUGIN_CALLS), where the test reads
// them after the library is gone.
#include <cstdlib>
#include <string>

#include "interfaces/ctrl_proxy.h"

namespace {

void Record(const char* call) {
    const char* before = std::getenv("VIREOLA_FIXTURE_PLUGIN_CALLS");
    const std::string calls = std::string(before ? before : "") + call + ";";
    setenv("VIREOLA_FIXTURE_PLUGIN_CALLS", calls.c_str(), 1);
}

}  // namespace

#ifndef FIXTURE_NO_INIT
extern "C" BOOLEAN InitTest(ICtrlProxyManager* manager) {
    // The manager answers: no element has the identifier 0.
    BOOL exists = TRUE;
    Record(manager && manager->IsCtrlExist(0, &exists) == S_FALSE && !exists ? "init"
                                                                             : "init without manager");
#ifdef FIXTURE_DECLINE
    return FALSE;
#else
    return TRUE;
#endif
}
#endif

#ifndef FIXTURE_NO_UNINIT
extern "C" void UnInitTest() {
    Record("uninit");
}
#endif
