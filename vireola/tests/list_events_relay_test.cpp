#include "vireola/list_events_relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/atl/atlbase.h"

namespace {

class Holder : public vireola::com::ScopedObject<IListManagerEvents> {
public:
    HRESULT OnPlayingSoundChange(LPCWSTR, LONG songKey, LONG) override {
        keys.push_back(songKey);
        if (during)
            during();
        return S_OK;
    }
    HRESULT OnPlayModeChange(PlayMode) override { return S_OK; }
    HRESULT OnListChange() override {
        ++listChanges;
        return S_OK;
    }

    std::vector<LONG> keys;
    int listChanges = 0;
    std::function<void()> during;
};

TEST(ListEventsRelayTest, ForwardsUntilDetachedAndOutlivesItsHolder) {
    Holder holder;
    CComPtr<vireola::CListEventsRelay> relay;
    relay.Attach(new vireola::CListEventsRelay(&holder));
    relay->OnPlayingSoundChange(u"list", 7, 0);
    relay->OnListChange();
    // A holder may detach from inside its own event.
    holder.during = [&] { relay->Detach(); };
    relay->OnPlayingSoundChange(u"list", 8, 1);
    relay->OnPlayingSoundChange(u"list", 9, 2);
    relay->OnListChange();
    EXPECT_EQ(holder.keys, (std::vector<LONG>{7, 8}));
    EXPECT_EQ(holder.listChanges, 1);
}

TEST(ListEventsRelayTest, DetachWaitsForAnEventUnderWayOnAnotherThread) {
    Holder holder;
    CComPtr<vireola::CListEventsRelay> relay;
    relay.Attach(new vireola::CListEventsRelay(&holder));
    std::atomic<bool> inside{false}, detached{false}, sawDetached{false};
    holder.during = [&] {
        inside = true;
        // Gives Detach every chance to return while the event is under way.
        for (int i = 0; i < 200 && !detached; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawDetached = detached.load();
    };
    std::thread firing([&] { relay->OnPlayingSoundChange(u"list", 1, 0); });
    while (!inside)
        std::this_thread::yield();
    relay->Detach();
    detached = true;
    firing.join();
    EXPECT_FALSE(sawDetached);
}

}  // namespace
