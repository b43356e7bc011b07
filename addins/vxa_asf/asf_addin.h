// The root object of the Windows Media audio add-in and its two factories: creator 0 makes ASF
// readers, creator 1 makes decoders over DirectX Media Objects. The library's one export is
// vxaGetSoundAddIn (interfaces/sound_addin.h).
#pragma once

#include "interfaces/sound_addin.h"
#include "playback/codecs/com_object.h"

class CAsfAddIn : public vireola::com::Object<ISoundAddIn> {
public:
    // Index 0: an ASF reader factory, 1: a decoder factory, handed out as IUnknown; E_INVALIDARG
    // for any other index, E_POINTER for a null out-pointer.
    HRESULT GetCreator(LONG index, GUID* kind, IUnknown** creator) override;
};

class CAsfReaderCreator : public vireola::com::Object<IReaderCreator> {
public:
    HRESULT CreateInstance(ISoundReader** reader) override;
    // "ASF Reader"
    HRESULT GetName(LPWSTR* name) override;
    // "Window Media Audio(*.wma;*.wmv;*.asf)"
    HRESULT GetFilter(LPWSTR* filter) override;
};

class CDmoDecoderCreator : public vireola::com::Object<IDecoderCreator> {
public:
    HRESULT CreateInstance(ISoundDecoder** decoder) override;
    // "DMO Decoder"
    HRESULT GetName(LPWSTR* name) override;
    // S_FALSE for every subtype: the decoder's Open decides what it takes.
    HRESULT CheckSubtype(const GUID* subtype) override;
};

extern "C" HRESULT STDMETHODCALLTYPE vxaGetSoundAddIn(IUnknown** root);
