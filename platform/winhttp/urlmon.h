// IsValidURL of the URL moniker library, as the system uses it: the test every address passes before
// it is requested.
//
// Differs from Windows: only absolute http and https addresses with a host are valid (Windows accepts
// any scheme it knows); white space and control characters make an address invalid.
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

struct IBindCtx;

// S_OK for a valid address, S_FALSE otherwise; E_INVALIDARG for null. pBC and dwReserved are unused.
HRESULT WINAPI IsValidURL(IBindCtx* pBC, LPCWSTR szURL, DWORD dwReserved);
