/*
 * Turns Value trees into VARIANTs that a script object can read, and VARIANTs back into Values.
 * Scalars are converted directly, while an array or object is copied once into a shared tree and
 * wrapped in a read-only IDispatch object. Reading an item that is itself an array or object makes
 * another wrapper over the same tree, so nested reads copy no subtrees. A reader first asks
 * GetIDsOfNames for an identifier and then passes it to Invoke, and both rely on the tree staying
 * unchanged.
 */
#include "platform/webview/value_dispatch.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "platform/atl/atlcom.h"
#include "platform/base/utf.h"

namespace vireola::web {
namespace {

// Dispatch identifiers: 0 for "length" of arrays, index + 1 for items and members.
class CValueDispatch : public CComObjectRootEx<CComSingleThreadModel>, public IDispatch {
public:
    BEGIN_COM_MAP(CValueDispatch)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    void Init(std::shared_ptr<const Value> root, const Value* value) {
        // The value must lie inside the tree that root owns, because m_value is a plain pointer
        // and holding root is what keeps it valid.
        m_root = std::move(root);
        m_value = value;
    }

    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
        if (ppTInfo)
            *ppTInfo = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override {
        if (!rgszNames || !rgDispId || cNames == 0)
            return E_INVALIDARG;
        // Names after the first would be named arguments, which nothing here takes, so they stay
        // unknown and the call reports DISP_E_UNKNOWNNAME even if the first name is found.
        for (UINT i = 1; i < cNames; ++i)
            rgDispId[i] = DISPID_UNKNOWN;
        rgDispId[0] = DISPID_UNKNOWN;
        if (!rgszNames[0])
            return DISP_E_UNKNOWNNAME;
        std::string name = Utf16ToUtf8(std::u16string_view(rgszNames[0]));
        if (m_value->Is(Value::Type::Array)) {
            if (name == "length") {
                rgDispId[0] = 0;
                return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
            }
            // Only the canonical decimal form names an item, as in script.
            if (!name.empty() && name.size() <= 9 && (name == "0" || name[0] != '0') &&
                name.find_first_not_of("0123456789") == std::string::npos) {
                // At most nine digits get here, so the number cannot overflow, and index + 1 is at
                // most 1000000000, which fits a DISPID.
                size_t index = std::stoul(name);
                if (index < m_value->items.size()) {
                    // Shifted by one because 0 means "length": the name "2" gives identifier 3,
                    // and Invoke takes the one off again. "02" is refused by the test above.
                    rgDispId[0] = static_cast<DISPID>(index + 1);
                    return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
                }
            }
            return DISP_E_UNKNOWNNAME;
        }
        if (m_value->Is(Value::Type::Object)) {
            // The first member with the name wins. Its position serves as the identifier, which
            // holds good because the tree is const.
            for (size_t i = 0; i < m_value->members.size(); ++i)
                if (m_value->members[i].first == name) {
                    rgDispId[0] = static_cast<DISPID>(i + 1);
                    return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
                }
        }
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD wFlags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        // Members can be read but not set or called. A caller that combines the method and
        // property-get flags still gets its read.
        if (!(wFlags & DISPATCH_PROPERTYGET))
            return DISP_E_MEMBERNOTFOUND;
        if (params && params->cArgs != 0)
            return DISP_E_BADPARAMCOUNT;
        VARIANT out;
        VariantInit(&out);
        HRESULT hr;
        // Identifier 0 has a meaning for arrays alone; on an object it falls through to
        // DISP_E_MEMBERNOTFOUND.
        if (m_value->Is(Value::Type::Array) && id == 0) {
            out.vt = VT_I4;
            out.lVal = static_cast<LONG>(m_value->items.size());
            hr = S_OK;
        } else if (m_value->Is(Value::Type::Array) && id >= 1 &&
                   static_cast<size_t>(id) <= m_value->items.size()) {
            hr = Wrap(m_value->items[static_cast<size_t>(id - 1)], &out);
        } else if (m_value->Is(Value::Type::Object) && id >= 1 &&
                   static_cast<size_t>(id) <= m_value->members.size()) {
            hr = Wrap(m_value->members[static_cast<size_t>(id - 1)].second, &out);
        } else {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (FAILED(hr))
            return hr;
        // The caller takes over the string or object reference in out. If it wants no result, that
        // must be freed here or it would leak.
        if (result)
            *result = out;
        else
            VariantClear(&out);
        return S_OK;
    }

    // Defined after MakeDispatch, which it calls and which in turn needs this class to be
    // complete.
    HRESULT Wrap(const Value& v, VARIANT* out);

private:
    std::shared_ptr<const Value> m_root;  // keeps the tree alive for every object made from it
    const Value* m_value = nullptr;
};

// Hands back a wrapper with one reference that belongs to the caller. On failure out is left
// untouched.
HRESULT MakeDispatch(std::shared_ptr<const Value> root, const Value* value, IDispatch** out) {
    CComObject<CValueDispatch>* object = nullptr;
    HRESULT hr = CComObject<CValueDispatch>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    object->Init(std::move(root), value);
    // CreateInstance returns an object with a count of zero, so this is the reference handed to
    // the caller.
    object->AddRef();
    *out = object;
    return S_OK;
}

// Converts anything but arrays and objects. The VARIANT is initialised first, so it is empty and
// can be cleared even when the string allocation fails.
HRESULT ScalarToVariant(const Value& value, VARIANT* out) {
    VariantInit(out);
    switch (value.type) {
        case Value::Type::Undefined:
            return S_OK;
        case Value::Type::Null:
            out->vt = VT_NULL;
            return S_OK;
        case Value::Type::Boolean:
            out->vt = VT_BOOL;
            out->boolVal = value.boolean ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case Value::Type::Number:
            // Whole numbers in the LONG range become VT_I4: 215000 does, while 0.5, 2147483648 and
            // NaN stay VT_R8. The range has to be tested before the cast, which is undefined for a
            // double that does not fit.
            if (std::isfinite(value.number) && value.number == std::trunc(value.number) &&
                value.number >= std::numeric_limits<LONG>::min() &&
                value.number <= std::numeric_limits<LONG>::max()) {
                out->vt = VT_I4;
                out->lVal = static_cast<LONG>(value.number);
            } else {
                out->vt = VT_R8;
                out->dblVal = value.number;
            }
            return S_OK;
        case Value::Type::String: {
            std::u16string text = Utf8ToUtf16(value.text);
            // The length is passed along, so a NUL inside the text does not cut it short.
            BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (!b)
                return E_OUTOFMEMORY;
            out->vt = VT_BSTR;
            out->bstrVal = b;
            return S_OK;
        }
        default:
            return E_UNEXPECTED;
    }
}

// Nested arrays and objects get a wrapper that shares m_root, so a child stays valid after its
// parent has been released.
HRESULT CValueDispatch::Wrap(const Value& v, VARIANT* out) {
    if (!v.Is(Value::Type::Array) && !v.Is(Value::Type::Object))
        return ScalarToVariant(v, out);
    IDispatch* d = nullptr;
    HRESULT hr = MakeDispatch(m_root, &v, &d);
    if (FAILED(hr))
        return hr;
    out->vt = VT_DISPATCH;
    out->pdispVal = d;
    return S_OK;
}

}  // namespace

HRESULT ValueToVariant(const Value& value, VARIANT* out) {
    if (!value.Is(Value::Type::Array) && !value.Is(Value::Type::Object))
        return ScalarToVariant(value, out);
    VariantInit(out);
    // The copy separates the wrappers from the caller's value, which may be gone by the time
    // script reads them.
    auto root = std::make_shared<const Value>(value);
    IDispatch* d = nullptr;
    HRESULT hr = MakeDispatch(root, root.get(), &d);
    if (FAILED(hr))
        return hr;
    out->vt = VT_DISPATCH;
    out->pdispVal = d;
    return S_OK;
}

Value VariantToValue(const VARIANT& in) {
    const VARIANT* v = &in;
    // Follows one level of reference, the form in which a VARIANT is passed by address.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal)
        v = v->pvarVal;
    switch (v->vt) {
        case VT_EMPTY:
            return Value();
        case VT_NULL:
            return Value::Null();
        case VT_BOOL:
            return Value::Boolean(v->boolVal != VARIANT_FALSE);
        case VT_BSTR:
            // A null BSTR counts as an empty string by convention, so it gives an empty string and
            // not null.
            return Value::String(v->bstrVal
                                     ? Utf16ToUtf8(std::u16string_view(v->bstrVal, SysStringLen(v->bstrVal)))
                                     : std::string());
        default: {
            VARIANT number;
            VariantInit(&number);
            // Everything else goes through a conversion to double, so a VT_I4 of 5 comes back as
            // the number 5. What cannot be converted becomes null. The source VARIANT is not
            // changed.
            if (SUCCEEDED(VariantChangeType(&number, v, 0, VT_R8))) {
                Value out = Value::Number(number.dblVal);
                VariantClear(&number);
                return out;
            }
            return Value::Null();
        }
    }
}

}  // namespace vireola::web
