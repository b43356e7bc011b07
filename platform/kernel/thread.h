// Threads: creation through the C run time's and the system's calls, identity, exit codes and
// priorities.
//
// Differs from Windows:
// - Thread ids are numbers this layer hands out (stable, non-zero, unique while the process
//   lives); threads this layer did not start get one on first use.
// - Priorities are stored and read back but do not change scheduling (ordinary users may not raise
//   priorities on Linux); only the Windows values are accepted.
// - Threads cannot be suspended once running: CREATE_SUSPENDED and ResumeThread are the only forms.
// - A thread's handle is signalled once its start routine has returned and the destructors of its
//   keyed data (pthread keys: the libraries' per-thread state) have run; a thread started elsewhere
//   (std::thread, the main thread) is signalled when its thread-local storage is torn down.
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"
#include "platform/kernel/handle.h"

#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000
#define STILL_ACTIVE 259

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// Null with the last error set (ERROR_NOT_ENOUGH_MEMORY when the system has no thread left).
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                           LPDWORD lpThreadId);
// The C run time's form: 0 on failure with errno set (EAGAIN, EINVAL) and the last error set.
uintptr_t _beginthreadex(void* security, unsigned stack_size, unsigned(__stdcall* start_address)(void*),
                         void* arglist, unsigned initflag, unsigned* thrdaddr);

// A pseudo handle meaning "the calling thread" wherever a thread handle is taken.
HANDLE WINAPI GetCurrentThread();
DWORD WINAPI GetCurrentThreadId();
// The id of the thread behind a handle; 0 with ERROR_INVALID_HANDLE for a bad one.
DWORD WINAPI GetThreadId(HANDLE Thread);
// STILL_ACTIVE while the thread runs.
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
// THREAD_PRIORITY_ERROR_RETURN for a bad handle.
int WINAPI GetThreadPriority(HANDLE hThread);
// The previous suspend count; (DWORD)-1 on a bad handle.
DWORD WINAPI ResumeThread(HANDLE hThread);

namespace vireola::kernel {
// Makes the next `count` thread creations fail as if the system had no thread left, so callers'
// failure paths can be tested.
void FailThreadCreationForTesting(int count);
}  // namespace vireola::kernel
