#include "platform/ui/data_object.h"

#include <new>

#include "platform/com/streams.h"

namespace {

// Fixed blocks: the handle is the address, so a locked pointer also works as an HDROP.
constexpr UINT kCopyFlags = GMEM_FIXED | GMEM_ZEROINIT;

}  // namespace

CIDataObject::~CIDataObject() {
    for (Entry& entry : entries_)
        ReleaseStgMedium(&entry.medium);
}

HRESULT CIDataObject::QueryGetData(FORMATETC* format) {
    if (!format)
        return E_INVALIDARG;
    if (!(format->dwAspect & DVASPECT_CONTENT))
        return DV_E_DVASPECT;
    HRESULT missing = DV_E_TYMED;
    for (const Entry& entry : entries_) {
        if (entry.format.cfFormat != format->cfFormat)
            missing = DV_E_CLIPFORMAT;
        else if (!(entry.format.tymed & format->tymed))
            missing = DV_E_TYMED;
        else
            return S_OK;
    }
    return missing;
}

HRESULT CIDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (!format || !medium)
        return E_INVALIDARG;
    if (HRESULT hr = QueryGetData(format); hr != S_OK)
        return hr;
    for (const Entry& entry : entries_) {
        if (entry.format.cfFormat != format->cfFormat || !(entry.format.tymed & format->tymed) ||
            entry.format.dwAspect != format->dwAspect)
            continue;
        if (entry.medium.tymed != TYMED_HGLOBAL)
            return DV_E_TYMED;
        HGLOBAL copy = OleDuplicateData(entry.medium.hGlobal, entry.format.cfFormat, kCopyFlags);
        if (!copy)
            return E_OUTOFMEMORY;
        *medium = STGMEDIUM{};
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = copy;
        return S_OK;
    }
    return DV_E_FORMATETC;
}

HRESULT CIDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) {
    if (!format || !medium)
        return E_INVALIDARG;
    Entry entry{*format, *medium};
    if (!release) {
        if (medium->tymed != TYMED_HGLOBAL)
            return DV_E_TYMED;
        entry.medium = STGMEDIUM{};
        entry.medium.tymed = TYMED_HGLOBAL;
        entry.medium.hGlobal = OleDuplicateData(medium->hGlobal, format->cfFormat, kCopyFlags);
        if (!entry.medium.hGlobal)
            return E_OUTOFMEMORY;
    }
    try {
        entries_.push_back(entry);
    } catch (const std::bad_alloc&) {
        if (!release)
            ReleaseStgMedium(&entry.medium);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CIDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (direction != DATADIR_GET)
        return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    for (const Entry& entry : entries_)
        formats.push_back(entry.format);
    return CEnumFormatEtc::Create(std::move(formats), 0, out);
}

IDataObject* CIDataObject::WithGlobal(CLIPFORMAT format, HGLOBAL block) {
    auto* object = new (std::nothrow) CIDataObject;
    if (!object) {
        GlobalFree(block);
        return nullptr;
    }
    FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = block;
    if (object->SetData(&f, &m, TRUE) != S_OK) {
        GlobalFree(block);
        object->Release();
        return nullptr;
    }
    return object;
}

HRESULT CEnumFormatEtc::Create(std::vector<FORMATETC> formats, size_t position, IEnumFORMATETC** out) {
    auto* object = new (std::nothrow) CEnumFormatEtc;
    if (!object)
        return E_OUTOFMEMORY;
    object->formats_ = std::move(formats);
    object->position_ = position;
    *out = object;
    return S_OK;
}

HRESULT CEnumFormatEtc::Next(ULONG count, FORMATETC* out, ULONG* fetched) {
    if (fetched)
        *fetched = 0;
    if (count == 0 || !out || (count != 1 && !fetched))
        return S_FALSE;
    ULONG copied = 0;
    while (copied < count && position_ < formats_.size())
        out[copied++] = formats_[position_++];
    if (fetched)
        *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
}

HRESULT CEnumFormatEtc::Skip(ULONG count) {
    if (position_ + count >= formats_.size())
        return S_FALSE;
    position_ += count;
    return S_OK;
}

HRESULT CEnumFormatEtc::Clone(IEnumFORMATETC** out) {
    if (!out)
        return E_POINTER;
    return Create(formats_, position_, out);
}
