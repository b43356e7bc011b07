// Redirection of the ui layer's scroll-bar functions to replacements, in transactions that take
// effect whole or not at all.
//
// Nothing is patched in machine code: the ui layer routes its scroll-bar functions through a table of
// function pointers, and a redirection swaps that table's entries. A redirected function runs the
// replacement for every caller of the process; the caller's pointer variable then leads to the
// layer's own function, so the replacement can hand a call on unchanged.
//
// Steps of a transaction answer 0 or a Win32 error: ERROR_INVALID_OPERATION when another
// transaction is open or the calling thread does not own the open one, ERROR_INVALID_HANDLE for a
// function that cannot be redirected or a bad thread, ERROR_INVALID_BLOCK for a detach that does not
// match an attach (or a second attach of one function). After a failed step every later step answers
// that error, and the commit then changes nothing.
#pragma once

#include "platform/base/wintypes.h"

#ifndef ERROR_INVALID_BLOCK
#define ERROR_INVALID_BLOCK 9L
#endif
#ifndef ERROR_INVALID_OPERATION
#define ERROR_INVALID_OPERATION 4317L
#endif

namespace bkhook {

LONG TransactionBegin();
// Enters a thread in the transaction (the current thread, GetCurrentThread(), included).
LONG UpdateThread(HANDLE thread);
// Redirects the function *pointer leads to; at the commit *pointer becomes the function's own code.
LONG Attach(void** pointer, void* replacement);
// Undoes such an attach; at the commit *pointer leads to the function again.
LONG Detach(void** pointer, void* replacement);
LONG TransactionCommit();
LONG TransactionAbort();
// The code that really runs for an entry point: a public scroll-bar function leads to the layer's
// own; anything else is itself.
void* CodeFromPointer(void* address);

template <class F>
LONG Attach(F* pointer, F replacement) {
    return Attach(reinterpret_cast<void**>(pointer), reinterpret_cast<void*>(replacement));
}
template <class F>
LONG Detach(F* pointer, F replacement) {
    return Detach(reinterpret_cast<void**>(pointer), reinterpret_cast<void*>(replacement));
}

}  // namespace bkhook
