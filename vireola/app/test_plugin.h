// The optional test plug-in: a shared object that a test names on the program's command line
// ("/testautomation=<file name>") and that is handed the test-automation bridge (CCtrlProxyManager).
//
// It is loaded from the program's own folder only, by its full path: a plug-in planted in the current
// folder, or named by a path that leads elsewhere, is never run. Without the switch nothing is looked
// for at all.
#pragma once

#include <string>

#include "platform/kernel/module.h"

class CTestPlugin {
public:
    CTestPlugin() = default;
    ~CTestPlugin() { Unbind(); }
    CTestPlugin(const CTestPlugin&) = delete;
    CTestPlugin& operator=(const CTestPlugin&) = delete;

    // On the user-interface thread. Loads the file `name` of `folder` (an absolute folder ending with
    // '/') and calls its InitTest with a new manager. True when InitTest asked to stay loaded: the
    // plug-in is kept until Unbind. A name that is empty, "." or "..", or holds a '/', and a folder
    // that is not absolute, are refused; a library without InitTest is freed again. When InitTest
    // answers false the library stays loaded until the process ends and UnInitTest is never called.
    // Every outcome is traced (VIREOLA_DEBUG=+app).
    bool Bind(const std::string& name, const std::u16string& folder);
    // The kept plug-in's UnInitTest (when it exports one), then the library is freed. Nothing when no
    // plug-in is kept.
    void Unbind();

    // The folder of the running program file, ending with '/'; empty when its path cannot be read
    // whole.
    static std::u16string ProgramFolder();

private:
    HMODULE m_module = nullptr;
};
