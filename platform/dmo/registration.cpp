// The registration table of the DMO run time and its enumeration.
#include <cstring>
#include <new>
#include <string>

#include "platform/com/objbase.h"
#include "platform/com/object.h"
#include "platform/dmo/dmo.h"

namespace {

constexpr GUID kWma1 = {0x00000160, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kWma2 = {0x00000161, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct Registration {
    const GUID* clsid;
    const GUID* category;
    const char16_t* name;
    DMO_PARTIAL_MEDIATYPE inputs[2];
    DMO_PARTIAL_MEDIATYPE outputs[2];
};

const Registration kRegistered[] = {
    {&CLSID_CWMADecMediaObject,
     &DMOCATEGORY_AUDIO_DECODER,
     u"WMAudio Decoder DMO",
     {{MEDIATYPE_Audio, kWma1}, {MEDIATYPE_Audio, kWma2}},
     {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}, {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT}}},
};
constexpr DWORD kRegisteredCount = sizeof(kRegistered) / sizeof(kRegistered[0]);

LPWSTR CopyName(const char16_t* name) {
    const size_t bytes = (std::char_traits<char16_t>::length(name) + 1) * sizeof(char16_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy)
        std::memcpy(copy, name, bytes);
    return copy;
}

bool Matches(const DMO_PARTIAL_MEDIATYPE& wanted, const DMO_PARTIAL_MEDIATYPE& offered) {
    return (wanted.type == GUID_NULL || wanted.type == offered.type) &&
           (wanted.subtype == GUID_NULL || wanted.subtype == offered.subtype);
}

// True when every wanted type is among the offered ones.
bool Covers(const DMO_PARTIAL_MEDIATYPE (&offered)[2], DWORD count, const DMO_PARTIAL_MEDIATYPE* wanted) {
    for (DWORD i = 0; i < count; ++i) {
        bool found = false;
        for (const DMO_PARTIAL_MEDIATYPE& type : offered)
            found = found || Matches(wanted[i], type);
        if (!found)
            return false;
    }
    return true;
}

class EnumDMO final : public vireola::com::Object<IEnumDMO> {
public:
    // `matches` holds indexes into the table.
    EnumDMO(const DWORD* matches, DWORD count) : count_(count) {
        std::memcpy(matches_, matches, count * sizeof(DWORD));
    }

    HRESULT Next(DWORD cItemsToFetch, CLSID* pCLSID, LPWSTR* Names, DWORD* pcItemsFetched) override {
        if (!pCLSID || (cItemsToFetch > 1 && !pcItemsFetched))
            return E_POINTER;
        DWORD fetched = 0;
        for (; fetched < cItemsToFetch && next_ < count_; ++fetched, ++next_) {
            const Registration& entry = kRegistered[matches_[next_]];
            pCLSID[fetched] = *entry.clsid;
            if (Names) {
                Names[fetched] = CopyName(entry.name);
                if (!Names[fetched]) {
                    for (DWORD i = 0; i < fetched; ++i)
                        CoTaskMemFree(Names[i]);
                    return E_OUTOFMEMORY;
                }
            }
        }
        if (pcItemsFetched)
            *pcItemsFetched = fetched;
        return fetched == cItemsToFetch ? S_OK : S_FALSE;
    }
    HRESULT Skip(DWORD cItemsToSkip) override {
        const DWORD left = count_ - next_;
        next_ += cItemsToSkip < left ? cItemsToSkip : left;
        return cItemsToSkip <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumDMO** ppEnum) override {
        if (!ppEnum)
            return E_POINTER;
        auto* copy = new (std::nothrow) EnumDMO(matches_, count_);
        if (!copy)
            return E_OUTOFMEMORY;
        copy->next_ = next_;
        *ppEnum = copy;
        return S_OK;
    }

private:
    ~EnumDMO() = default;

    DWORD matches_[kRegisteredCount] = {};
    DWORD count_ = 0;
    DWORD next_ = 0;
};

// Copies up to `room` types of a fixed list of two.
void CopyTypes(const DMO_PARTIAL_MEDIATYPE (&types)[2], ULONG room, ULONG* supplied,
               DMO_PARTIAL_MEDIATYPE* out) {
    ULONG n = 0;
    for (; n < room && n < 2 && out; ++n)
        out[n] = types[n];
    if (supplied)
        *supplied = n;
}

}  // namespace

HRESULT WINAPI DMOEnum(REFGUID guidCategory, DWORD, DWORD cInTypes, const DMO_PARTIAL_MEDIATYPE* pInTypes,
                       DWORD cOutTypes, const DMO_PARTIAL_MEDIATYPE* pOutTypes, IEnumDMO** ppEnum) {
    if (!ppEnum || (cInTypes && !pInTypes) || (cOutTypes && !pOutTypes))
        return E_POINTER;
    DWORD matches[kRegisteredCount];
    DWORD count = 0;
    for (DWORD i = 0; i < kRegisteredCount; ++i) {
        const Registration& entry = kRegistered[i];
        if ((guidCategory == GUID_NULL || guidCategory == *entry.category) &&
            Covers(entry.inputs, cInTypes, pInTypes) && Covers(entry.outputs, cOutTypes, pOutTypes))
            matches[count++] = i;
    }
    *ppEnum = new (std::nothrow) EnumDMO(matches, count);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT WINAPI DMOGetTypes(REFCLSID clsidDMO, ULONG ulInputTypesRequested, ULONG* pulInputTypesSupplied,
                           DMO_PARTIAL_MEDIATYPE* pInputTypes, ULONG ulOutputTypesRequested,
                           ULONG* pulOutputTypesSupplied, DMO_PARTIAL_MEDIATYPE* pOutputTypes) {
    for (const Registration& entry : kRegistered) {
        if (*entry.clsid != clsidDMO)
            continue;
        CopyTypes(entry.inputs, ulInputTypesRequested, pulInputTypesSupplied, pInputTypes);
        CopyTypes(entry.outputs, ulOutputTypesRequested, pulOutputTypesSupplied, pOutputTypes);
        return S_OK;
    }
    return REGDB_E_CLASSNOTREG;
}
