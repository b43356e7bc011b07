// The list manager's events for a holder that lives inside a window. The list manager fires on the
// thread that changed the playing song (the play manager's, at a song's end), so the holder advises this
// counted relay instead of itself, and detaches it after unadvising: once Detach returns no call is
// under way in the holder, and a call that comes later reaches only the relay.
#pragma once

#include <mutex>

#include "interfaces/player.h"
#include "platform/com/object.h"

namespace vireola {

class CListEventsRelay final : public com::Object<IListManagerEvents> {
public:
    explicit CListEventsRelay(IListManagerEvents* holder) : m_holder(holder) {}

    void Detach() {
        std::lock_guard lock(m_mutex);
        m_holder = nullptr;
    }

    HRESULT OnPlayingSoundChange(LPCWSTR listName, LONG songKey, LONG songIndex) override {
        std::lock_guard lock(m_mutex);
        return m_holder ? m_holder->OnPlayingSoundChange(listName, songKey, songIndex) : S_OK;
    }
    HRESULT OnPlayModeChange(PlayMode mode) override {
        std::lock_guard lock(m_mutex);
        return m_holder ? m_holder->OnPlayModeChange(mode) : S_OK;
    }
    HRESULT OnListChange() override {
        std::lock_guard lock(m_mutex);
        return m_holder ? m_holder->OnListChange() : S_OK;
    }

private:
    // Recursive: a holder may detach from inside its own event.
    std::recursive_mutex m_mutex;
    IListManagerEvents* m_holder;
};

}  // namespace vireola
