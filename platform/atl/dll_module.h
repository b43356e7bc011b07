// The module object of a shared library whose classes are activated through the manifest, with the
// library's two entry points. One use per library, in one of its source files:
//
//     VIREOLA_DLL_MODULE(CPlayerModule)
#pragma once

#include "platform/atl/atlcom.h"
#include "platform/com/objbase.h"

#define VIREOLA_DLL_MODULE(Module)                                                            \
    namespace {                                                                               \
    class Module : public CAtlDllModuleT<Module> {};                                          \
    Module _AtlModule;                                                                        \
    }                                                                                         \
    VIREOLA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) { \
        return _AtlModule.DllGetClassObject(rclsid, riid, ppv);                               \
    }                                                                                         \
    VIREOLA_COM_EXPORT HRESULT DllCanUnloadNow() {                                            \
        return _AtlModule.DllCanUnloadNow();                                                  \
    }
