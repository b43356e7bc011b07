#include "addins/vxa_asf/asf_addin.h"

#include "addins/vxa_asf/asf_reader.h"
#include "addins/vxa_asf/dmo_decoder.h"

HRESULT CAsfAddIn::GetCreator(LONG index, GUID* kind, IUnknown** creator) {
    if (!kind || !creator)
        return E_POINTER;
    *creator = nullptr;
    IUnknown* made = nullptr;
    if (index == 0) {
        *kind = IID_IReaderCreator;
        made = new (std::nothrow) CAsfReaderCreator;
    } else if (index == 1) {
        *kind = IID_IDecoderCreator;
        made = new (std::nothrow) CDmoDecoderCreator;
    } else {
        return E_INVALIDARG;
    }
    if (!made)
        return E_OUTOFMEMORY;
    *creator = made;
    return S_OK;
}

HRESULT CAsfReaderCreator::CreateInstance(ISoundReader** reader) {
    return CreateCodecObject<CAsfReader>(reader);
}

HRESULT CAsfReaderCreator::GetName(LPWSTR* name) {
    return HandOutText(u"ASF Reader", name);
}

HRESULT CAsfReaderCreator::GetFilter(LPWSTR* filter) {
    return HandOutText(u"Window Media Audio(*.wma;*.wmv;*.asf)", filter);
}

HRESULT CDmoDecoderCreator::CreateInstance(ISoundDecoder** decoder) {
    return CreateCodecObject<CDmoDecoder>(decoder);
}

HRESULT CDmoDecoderCreator::GetName(LPWSTR* name) {
    return HandOutText(u"DMO Decoder", name);
}

HRESULT CDmoDecoderCreator::CheckSubtype(const GUID*) {
    return S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT STDMETHODCALLTYPE
vxaGetSoundAddIn(IUnknown** root) {
    if (!root)
        return E_POINTER;
    *root = nullptr;
    CAsfAddIn* addIn = new (std::nothrow) CAsfAddIn;
    if (!addIn)
        return E_OUTOFMEMORY;
    const HRESULT hr = addIn->QueryInterface(IID_ISoundAddIn, reinterpret_cast<void**>(root));
    addIn->Release();
    return hr;
}
