// The WTL application subset: message filters, idle handlers, the message loop and the application
// module that keeps one loop per thread.
//
// Differs from WTL: CAppModule stands alone (no COM server module behind it); Init only records the
// instance. Filters and idle handlers may be added and removed while the loop runs, including from
// inside a filter.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "platform/base/guid.h"
#include "platform/ui/winuser.h"

namespace WTL {

class CMessageFilter {
public:
    virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;
};

class CIdleHandler {
public:
    virtual BOOL OnIdle() = 0;
};

class CMessageLoop {
public:
    std::vector<CMessageFilter*> m_aMsgFilter;
    std::vector<CIdleHandler*> m_aIdleHandler;
    MSG m_msg{};

    virtual ~CMessageLoop() = default;

    BOOL AddMessageFilter(CMessageFilter* filter) {
        if (!filter) return FALSE;
        m_aMsgFilter.push_back(filter);
        return TRUE;
    }
    BOOL RemoveMessageFilter(CMessageFilter* filter) { return Remove(m_aMsgFilter, filter); }
    BOOL AddIdleHandler(CIdleHandler* handler) {
        if (!handler) return FALSE;
        m_aIdleHandler.push_back(handler);
        return TRUE;
    }
    BOOL RemoveIdleHandler(CIdleHandler* handler) { return Remove(m_aIdleHandler, handler); }

    int Run() {
        BOOL doIdle = TRUE;
        int idleCount = 0;
        for (;;) {
            while (doIdle && !::PeekMessageW(&m_msg, nullptr, 0, 0, PM_NOREMOVE)) {
                if (!OnIdle(idleCount++)) doIdle = FALSE;
            }
            BOOL ret = ::GetMessageW(&m_msg, nullptr, 0, 0);
            if (ret == -1) continue;
            if (!ret) break;
            if (!PreTranslateMessage(&m_msg)) {
                ::TranslateMessage(&m_msg);
                ::DispatchMessageW(&m_msg);
            }
            if (IsIdleMessage(&m_msg)) {
                doIdle = TRUE;
                idleCount = 0;
            }
        }
        return static_cast<int>(m_msg.wParam);
    }

    static BOOL IsIdleMessage(MSG* msg) {
        switch (msg->message) {
            case WM_MOUSEMOVE:
            case WM_NCMOUSEMOVE:
            case WM_PAINT:
            case 0x0118:  // WM_SYSTIMER (caret blink)
                return FALSE;
            default: return TRUE;
        }
    }

    // Newest filter first; a filter may change pMsg (even its window) and return FALSE to let it pass.
    virtual BOOL PreTranslateMessage(MSG* msg) {
        for (size_t i = m_aMsgFilter.size(); i-- > 0;) {
            if (i >= m_aMsgFilter.size()) continue;  // filters removed by the previous one
            CMessageFilter* f = m_aMsgFilter[i];
            if (f && f->PreTranslateMessage(msg)) return TRUE;
        }
        return FALSE;
    }

    virtual BOOL OnIdle(int) {
        for (size_t i = 0; i < m_aIdleHandler.size(); ++i) {
            if (CIdleHandler* h = m_aIdleHandler[i]) h->OnIdle();
        }
        return FALSE;
    }

private:
    template <class T>
    static BOOL Remove(std::vector<T*>& v, T* item) {
        auto it = std::find(v.begin(), v.end(), item);
        if (it == v.end()) return FALSE;
        v.erase(it);
        return TRUE;
    }
};

class CAppModule {
public:
    HINSTANCE m_hInst = nullptr;

    HRESULT Init(void* /*objectMap*/, HINSTANCE instance, const GUID* /*libId*/ = nullptr) {
        m_hInst = instance;
        return S_OK;
    }
    void Term() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loops.clear();
    }
    HINSTANCE GetModuleInstance() const { return m_hInst; }

    // One loop per thread; adding a second one for the same thread fails.
    BOOL AddMessageLoop(CMessageLoop* loop) {
        if (!loop) return FALSE;
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_loops.emplace(static_cast<DWORD>(gettid()), loop).second;
    }
    BOOL RemoveMessageLoop() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_loops.erase(static_cast<DWORD>(gettid())) != 0;
    }
    CMessageLoop* GetMessageLoop(DWORD threadId = 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_loops.find(threadId ? threadId : static_cast<DWORD>(gettid()));
        return it == m_loops.end() ? nullptr : it->second;
    }

private:
    std::mutex m_mutex;
    std::map<DWORD, CMessageLoop*> m_loops;
};

}  // namespace WTL

using WTL::CAppModule;
using WTL::CIdleHandler;
using WTL::CMessageFilter;
using WTL::CMessageLoop;
