/*
 * Redirects eight scroll bar functions through a table of replacements, changed only in
 * transactions. TransactionBegin claims the state for the calling thread, Attach and Detach check
 * and queue their changes, and TransactionCommit applies the queue and hands the resulting table
 * to the UI layer. The first error sticks: later steps return it, and the commit then applies
 * nothing.
 */
#include "UILibs/ui_base/controls/bk_api_hook.h"

#include <atomic>
#include <vector>

#include "platform/kernel/thread.h"
#include "platform/ui/winuser.h"

namespace {

// One index means the same function in PublicEntry, SystemEntry, State::active and the slots of
// InstallTable, so a change to the order must be made in all of them.
constexpr int kFunctions = 8;

template <class F>
void* Address(F f) {
    return reinterpret_cast<void*>(f);
}

// The public entry points, in table order.
void* PublicEntry(int i) {
    static void* const entries[kFunctions] = {Address(&::SetScrollInfo),  Address(&::GetScrollInfo),
                                              Address(&::SetScrollPos),   Address(&::GetScrollPos),
                                              Address(&::SetScrollRange), Address(&::GetScrollRange),
                                              Address(&::ShowScrollBar),  Address(&::EnableScrollBar)};
    return entries[i];
}

// The layer's own functions, in table order.
void* SystemEntry(int i) {
    const ScrollBarFunctions& s = vireola::ui::SystemScrollBarFunctions();
    void* const entries[kFunctions] = {Address(s.SetScrollInfo),  Address(s.GetScrollInfo),
                                       Address(s.SetScrollPos),   Address(s.GetScrollPos),
                                       Address(s.SetScrollRange), Address(s.GetScrollRange),
                                       Address(s.ShowScrollBar),  Address(s.EnableScrollBar)};
    return entries[i];
}

int IndexOfSystem(void* code) {
    for (int i = 0; i < kFunctions; ++i)
        if (SystemEntry(i) == code)
            return i;
    return -1;
}

struct Redirect {
    void* replacement = nullptr;  // null: not redirected
    void* original = nullptr;     // what the attaching variable held before
};

// The variable behind pointer is read and written at commit, not when queued, so it must live
// until then.
struct Operation {
    bool attach;
    void** pointer;
    int index;
    void* replacement;
};

struct State {
    // Thread id of the open transaction, 0 when there is none. Only this field is atomic, because
    // the others are touched only by the thread that owns the transaction.
    std::atomic<DWORD> owner{0};
    LONG error = 0;
    std::vector<Operation> pending;
    std::vector<DWORD> threads;
    Redirect active[kFunctions];
};

State& S() {
    static State s;
    return s;
}

// The error a step answers before doing anything: not the owner, or an error already met.
LONG Refusal() {
    if (S().owner.load() != GetCurrentThreadId())
        return ERROR_INVALID_OPERATION;
    return S().error;
}

LONG Fail(LONG error) {
    S().error = error;
    return error;
}

// A function can be queued once per transaction, so swapping one replacement for another takes
// two: detach and commit, then attach and commit.
bool Pending(int index) {
    for (const Operation& op : S().pending)
        if (op.index == index)
            return true;
    return false;
}

// The owner is cleared last, since another thread may begin as soon as it reads 0.
void Close() {
    S().pending.clear();
    S().threads.clear();
    S().error = 0;
    S().owner.store(0);
}

// Rebuilds the whole table from the active redirects. A function without one gets a null slot, and
// with no redirect left the layer receives null in place of a table.
void InstallTable() {
    ScrollBarFunctions t{};
    void** slots[kFunctions] = {
        reinterpret_cast<void**>(&t.SetScrollInfo),  reinterpret_cast<void**>(&t.GetScrollInfo),
        reinterpret_cast<void**>(&t.SetScrollPos),   reinterpret_cast<void**>(&t.GetScrollPos),
        reinterpret_cast<void**>(&t.SetScrollRange), reinterpret_cast<void**>(&t.GetScrollRange),
        reinterpret_cast<void**>(&t.ShowScrollBar),  reinterpret_cast<void**>(&t.EnableScrollBar)};
    bool any = false;
    for (int i = 0; i < kFunctions; ++i) {
        *slots[i] = S().active[i].replacement;
        any = any || S().active[i].replacement;
    }
    vireola::ui::InterceptScrollBarFunctions(any ? &t : nullptr);
}

}  // namespace

namespace bkhook {

// Translates a public entry point into the layer's own function and returns other addresses
// unchanged. For example, SetScrollPos matches index 2 and yields the layer's SetScrollPos.
void* CodeFromPointer(void* address) {
    for (int i = 0; i < kFunctions; ++i)
        if (address == PublicEntry(i))
            return SystemEntry(i);
    return address;
}

LONG TransactionBegin() {
    DWORD none = 0;
    // Fails whenever a transaction is open, even one of the same thread, so transactions don't
    // nest.
    if (!S().owner.compare_exchange_strong(none, GetCurrentThreadId()))
        return ERROR_INVALID_OPERATION;
    S().pending.clear();
    S().threads.clear();
    S().error = 0;
    return 0;
}

LONG UpdateThread(HANDLE thread) {
    if (LONG refused = Refusal())
        return refused;
    const DWORD id = thread ? GetThreadId(thread) : 0;
    if (id == 0)
        return Fail(ERROR_INVALID_HANDLE);
    // Nothing is rewritten under a running thread, so there is no instruction pointer to move.
    S().threads.push_back(id);
    return 0;
}

LONG Attach(void** pointer, void* replacement) {
    if (LONG refused = Refusal())
        return refused;
    if (!pointer || !*pointer || !replacement)
        return Fail(ERROR_INVALID_HANDLE);
    void* target = CodeFromPointer(*pointer);
    // Replacing a function with itself succeeds but queues nothing, so it leaves no redirect to
    // detach later.
    if (target == CodeFromPointer(replacement))
        return 0;
    const int index = IndexOfSystem(target);
    if (index < 0)
        return Fail(ERROR_INVALID_HANDLE);
    if (S().active[index].replacement || Pending(index))
        return Fail(ERROR_INVALID_BLOCK);
    S().pending.push_back({true, pointer, index, replacement});
    return 0;
}

LONG Detach(void** pointer, void* replacement) {
    if (LONG refused = Refusal())
        return refused;
    // The variable must hold the layer's own address, which is what the commit of an attach wrote
    // into it. The replacement must also be the one that was attached.
    const int index = pointer && *pointer ? IndexOfSystem(*pointer) : -1;
    if (index < 0 || !S().active[index].replacement || S().active[index].replacement != replacement ||
        Pending(index))
        return Fail(ERROR_INVALID_BLOCK);
    S().pending.push_back({false, pointer, index, replacement});
    return 0;
}

LONG TransactionCommit() {
    if (S().owner.load() != GetCurrentThreadId())
        return ERROR_INVALID_OPERATION;
    if (const LONG error = S().error) {
        Close();
        return error;
    }
    for (const Operation& op : S().pending) {
        Redirect& r = S().active[op.index];
        if (op.attach) {
            // The variable's former value is saved for Detach. The variable then receives the
            // layer's own function, so a replacement can call through it without coming back to
            // itself.
            r = {op.replacement, *op.pointer};
            *op.pointer = SystemEntry(op.index);
        } else {
            *op.pointer = r.original;
            r = {};
        }
    }
    // Installed once after the whole queue, so the layer receives all changes of the transaction
    // together.
    InstallTable();
    Close();
    return 0;
}

LONG TransactionAbort() {
    if (S().owner.load() != GetCurrentThreadId())
        return ERROR_INVALID_OPERATION;
    // Queued steps have not yet written to any variable, so dropping them is enough to undo them.
    Close();
    return 0;
}

}  // namespace bkhook
