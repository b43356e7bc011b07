// Entry points of libplatform_wmadmod.so: the class object of the Windows Media audio decoder
// object, for direct binding and for activation through the manifest, and its version resource.
// The library asks never to be unloaded, as its decoders' code must stay while any of them lives.
#include <libavcodec/version.h>

#include "platform/com/objbase.h"
#include "platform/dmo/dmo.h"
#include "platform/dmo/wma_decoder.h"
#include "platform/kernel/winver.h"

VIREOLA_DEFINE_VERSION_INFO(9, 0, LIBAVCODEC_VERSION_MAJOR, LIBAVCODEC_VERSION_MINOR);

namespace {

class WmaClassFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // Static: lives as long as the library.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        return vireola::dmo::CreateWmaDecoderObject(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

WmaClassFactory g_factory;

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
