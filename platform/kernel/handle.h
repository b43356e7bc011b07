// Kernel handles: closing and duplicating.
//
// Differs from Windows: handles are table keys that are never reused, so a closed or made-up
// handle fails with ERROR_INVALID_HANDLE instead of reaching another object. Only this process
// exists: DuplicateHandle accepts GetCurrentProcess() as both source and target process.
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// FALSE with ERROR_INVALID_HANDLE for an unknown or already closed handle. The pseudo handles of
// the current thread and process close successfully and stay usable.
BOOL WINAPI CloseHandle(HANDLE hObject);
// A new handle to the same object (a real handle for the GetCurrentThread() pseudo handle).
BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                            LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle,
                            DWORD dwOptions);

HANDLE WINAPI GetCurrentProcess();
DWORD WINAPI GetCurrentProcessId();
