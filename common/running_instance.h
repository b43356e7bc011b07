// The running main program's entry in the Running Object Table, through which the libraries loaded in
// its process reach its instance object.
#pragma once

#include "platform/com/moniker.h"

// The item text of the main program's entry.
inline constexpr char16_t kRunningInstanceItem[] = u"{0CDA916E-BBCE-4C9B-88AB-3B860C3B8DD4}";

// Enters object under kRunningInstanceItem, kept alive by the table. E_FAIL when *cookie already
// holds an entry; else the first failure, or the result of the registration.
HRESULT RegisterRunningInstance(DWORD* cookie, IUnknown* object);
// Removes the entry of *cookie and clears it; E_FAIL without one.
HRESULT RevokeRunningInstance(DWORD* cookie);
// The object of the first entry whose moniker's text equals itemText (case-sensitive); E_FAIL when none
// does or object is null.
HRESULT FindRunningInstance(LPCWSTR itemText, IUnknown** object);
