// Small ATL classes shared by the class-library tests.
#pragma once

#include "platform/atl/atlcom.h"

// CTicker and CAlpha return their own reference count through out, so tests can read it by
// interface.
struct IAlpha : IUnknown {
    virtual HRESULT Alpha(LONG* out) = 0;
};
VIREOLA_DEFINE_UUID(IAlpha, "6f1c2a10-0000-4000-8000-000000000001");

struct IBeta : IUnknown {
    virtual HRESULT Beta() = 0;
};
VIREOLA_DEFINE_UUID(IBeta, "6f1c2a10-0000-4000-8000-000000000002");

struct ITickEvents : IUnknown {
    virtual HRESULT OnTick(LONG n) = 0;
};
VIREOLA_DEFINE_UUID(ITickEvents, "6f1c2a10-0000-4000-8000-000000000003");

VIREOLA_GUID_CONST(CLSID_Alpha, "6f1c2a10-0000-4000-8000-0000000000a1");
// Left out of the object map on purpose of the lookup test, which expects
// CLASS_E_CLASSNOTAVAILABLE.
VIREOLA_GUID_CONST(CLSID_Unlisted, "6f1c2a10-0000-4000-8000-0000000000ff");
