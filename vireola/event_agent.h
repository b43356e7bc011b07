// How the main program's objects hand an event to their own thread: kinds and values, never pointers.
#pragma once

#include "platform/ui/winuser.h"

class IEventAgent {
public:
    // Keeps the window that receives the events; FALSE (nothing kept) for one that is no window.
    virtual BOOL SetEventWindow(HWND hwnd) = 0;
    virtual BOOL HandleEvent(WPARAM kind, LPARAM value) = 0;
    virtual BOOL PostEvent(WPARAM kind, LPARAM value) = 0;

protected:
    ~IEventAgent() = default;
};

// The shared part of an agent: it keeps the event window and posts its events to it under Message;
// the window hands them back to HandleEvent on its own thread.
template <UINT Message>
class CEventAgentImpl : public IEventAgent {
public:
    BOOL SetEventWindow(HWND hwnd) override {
        if (!::IsWindow(hwnd))
            return FALSE;
        m_eventWindow = hwnd;
        return TRUE;
    }
    // FALSE when there is no event window (the event is dropped).
    BOOL PostEvent(WPARAM kind, LPARAM value) override {
        return ::IsWindow(m_eventWindow) && ::PostMessageW(m_eventWindow, Message, kind, value);
    }

protected:
    ~CEventAgentImpl() = default;

    HWND m_eventWindow = nullptr;
};
