// Entry points of libplatform_wmadmod.so: the class object of the Windows Media audio decoder
// object, for direct binding and for activation through the manifest, and its version resource.
// The library asks never to be unloaded, as its decoders' code must stay while any of them lives.
#include <libavcodec/version.h>

#include "platform/com/objbase.h"
#include "platform/com/static_factory.h"
#include "platform/dmo/dmo.h"
#include "platform/dmo/wma_decoder.h"
#include "platform/kernel/winver.h"

VIREOLA_DEFINE_VERSION_INFO(9, 0, LIBAVCODEC_VERSION_MAJOR, LIBAVCODEC_VERSION_MINOR);

namespace {
vireola::com::StaticClassFactory<vireola::dmo::CreateWmaDecoderObject> g_factory;
}  // namespace

VIREOLA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_CWMADecMediaObject)
        return CLASS_E_CLASSNOTAVAILABLE;
    if (riid == IID_IClassFactory || riid == IID_IUnknown)
        return g_factory.QueryInterface(riid, ppv);
    // The object itself may be asked for directly.
    return vireola::dmo::CreateWmaDecoderObject(riid, ppv);
}

VIREOLA_COM_EXPORT HRESULT DllCanUnloadNow() {
    return S_FALSE;
}
