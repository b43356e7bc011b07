// Copies of page values as automation objects: what page script handed over reaches the script
// object as VARIANTs, arrays and objects as IDispatch objects that read "length" and "0".."n-1" (or
// the members by name) from the copy; answers go back the other way.
#pragma once

#include "platform/com/oleauto.h"
#include "platform/webview/wire.h"

namespace vireola::web {

// A VARIANT holding the value (strings as BSTR, integral numbers that fit as VT_I4, others VT_R8,
// arrays and objects as VT_DISPATCH over a copy). S_OK or E_OUTOFMEMORY.
HRESULT ValueToVariant(const Value& value, VARIANT* out);
// The value of a VARIANT an answer carries; objects cannot cross and become null.
Value VariantToValue(const VARIANT& v);

}  // namespace vireola::web
