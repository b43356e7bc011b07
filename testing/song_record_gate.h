// Stands in for the song record class while it lives: counts the records made on the thread that made
// it (the window's) and on other threads, and holds those of other threads while its gate is closed.
// A stored list being read beside the window's thread can so be held half-way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "interfaces/file.h"
#include "platform/atl/atlbase.h"
#include "platform/com/object.h"
#include "platform/kernel/thread.h"

namespace vireola::testing {

class SongRecordGate final : public vireola::com::ScopedObject<IClassFactory> {
public:
    SongRecordGate() : m_ui(GetCurrentThreadId()) {
        CoGetClassObject(CLSID_SongInfo, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                         reinterpret_cast<void**>(&m_real));
        CoRegisterClassObject(CLSID_SongInfo, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    }
    ~SongRecordGate() {
        Open();
        CoRevokeClassObject(m_cookie);
    }
    SongRecordGate(const SongRecordGate&) = delete;
    SongRecordGate& operator=(const SongRecordGate&) = delete;

    bool ok() const { return m_real && m_cookie; }
    int OnUi() const { return m_onUi; }
    int Beside() const { return m_beside; }
    void Close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = false;
        }
        m_opened.notify_all();
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (GetCurrentThreadId() == m_ui) {
            ++m_onUi;
        } else {
            ++m_beside;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_opened.wait(lock, [this] { return !m_closed; });
        }
        return m_real->CreateInstance(outer, riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    const DWORD m_ui;
    CComPtr<IClassFactory> m_real;
    DWORD m_cookie = 0;
    std::atomic<int> m_onUi{0}, m_beside{0};
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_closed = false;
};

}  // namespace vireola::testing
