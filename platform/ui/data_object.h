// A general OLE data object: the formats and media put in with SetData, handed out as copies, and an
// enumerator of its formats. Drags started inside a process and files dropped from other programs
// both travel in one.
#pragma once

#include <vector>

#include "platform/com/object.h"
#include "platform/ui/ole_dnd.h"

// Made with new, holding the maker's reference.
class CIDataObject final : public vireola::com::Object<IDataObject> {
public:
    ~CIDataObject() override;

    // A copy of the first stored medium whose storage shares a bit with the request and whose
    // aspect and format are equal; otherwise what QueryGetData says is missing.
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        return out ? DATA_S_SAMEFORMATETC : E_INVALIDARG;
    }
    // Takes the medium when release is TRUE, else stores a copy (global memory only).
    HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

    // A new object with one reference, holding one block of global memory under the format
    // (TYMED_HGLOBAL); the object owns the block. Null when memory runs out (the block is freed).
    static IDataObject* WithGlobal(CLIPFORMAT format, HGLOBAL block);

private:
    struct Entry {
        FORMATETC format;
        STGMEDIUM medium;
    };
    std::vector<Entry> entries_;
};

class CEnumFormatEtc final : public vireola::com::Object<IEnumFORMATETC> {
public:
    HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFORMATETC** out) override;

    static HRESULT Create(std::vector<FORMATETC> formats, size_t position, IEnumFORMATETC** out);

private:
    std::vector<FORMATETC> formats_;
    size_t position_ = 0;
};
