// Entry points of libwidgets.so for activation through the manifest.
#include "platform/atl/atlcom.h"
#include "platform/com/objbase.h"

namespace {
class CQuilWidgetsModule : public CAtlDllModuleT<CQuilWidgetsModule> {};
CQuilWidgetsModule _AtlModule;
}  // namespace

VIREOLA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return _AtlModule.DllGetClassObject(rclsid, riid, ppv);
}

VIREOLA_COM_EXPORT HRESULT DllCanUnloadNow() {
    return _AtlModule.DllCanUnloadNow();
}
