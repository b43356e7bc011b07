// The class served out of process by the local test server program, and its marshaler.
#pragma once

#include "platform/com/objbase.h"

struct ILocalTest : IUnknown {
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    // The two process ids as the server sees them: its own and its caller's.
    virtual HRESULT GetProcessIds(LONG* server, LONG* client) = 0;
    // Posts `message` to the caller's window through its stand-in.
    virtual HRESULT Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Ends the server process in the middle of the call.
    virtual HRESULT Die() = 0;
    // Answers after the given number of milliseconds.
    virtual HRESULT Sleep(LONG ms) = 0;
};
VIREOLA_DEFINE_UUID(ILocalTest, "5d0c3f7e-8a41-4b6e-9f2d-1c7a6e3b9a01");
VIREOLA_GUID_CONST(CLSID_LocalTest, "5d0c3f7e-8a41-4b6e-9f2d-1c7a6e3b9a02");

// Registers the marshaler of ILocalTest in this process.
void RegisterLocalTestMarshaler();
