// Internal: how platform_com_local plugs out-of-process activation into the activation table.
#pragma once

#include <string>

#include "platform/com/objbase.h"

namespace vireola::com {

// Makes the class object of a class that the manifest serves from the program `serverPath`.
using LocalActivator = HRESULT (*)(const std::string& serverPath, REFCLSID clsid, REFIID riid, void** ppv);
void SetLocalActivator(LocalActivator activator);

// Serving class objects to other processes: `listen` runs when a class object is registered with
// CLSCTX_LOCAL_SERVER (its failure fails the registration), `stop` when the last such registration
// is revoked. Both run on the registering thread, outside the activation lock.
struct LocalServerHooks {
    HRESULT (*listen)();
    void (*stop)();
};
void SetLocalServerHooks(const LocalServerHooks& hooks);

// The class object registered in this process for the class and a context overlapping `context`;
// REGDB_E_CLASSNOTREG when none is, CO_E_SERVER_STOPPING while the class objects are suspended.
HRESULT GetRegisteredClassObject(REFCLSID clsid, DWORD context, REFIID riid, void** ppv);

}  // namespace vireola::com
