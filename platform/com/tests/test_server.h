// The class served by the test server shared object.
#pragma once

#include "platform/com/objbase.h"

struct ITestServer : IUnknown {
    // How many objects this load of the server has made so far (a fresh load starts again at 0).
    virtual HRESULT GetCreatedCount(LONG* count) = 0;
};
VIREOLA_DEFINE_UUID(ITestServer, "b2f7e1c4-5a36-4e0b-9d7c-3c1e0a9f4d11");
VIREOLA_GUID_CONST(CLSID_TestServer, "b2f7e1c4-5a36-4e0b-9d7c-3c1e0a9f4d12");
