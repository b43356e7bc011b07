/*
 * Tests connection points: sinks are advised on an event source, hear its events and are let go
 * again. The fixture keeps one ticker alive through an IAlpha pointer, while three sinks write
 * what they hear into a shared vector. Reference counts of ticker and sinks are the main evidence,
 * so a connection has to be undone, or its source ended, before a sink's count returns to 1.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/atl/atlcom.h"
#include "platform/atl/tests/test_classes.h"
#include "platform/com/object.h"

namespace {
// The event source: one connection point for ITickEvents, fired through FireEach.
class ATL_NO_VTABLE CTicker : public CComObjectRootEx<CComMultiThreadModel>,
                              public IConnectionPointContainerImpl<CTicker>,
                              public IConnectionPointImpl<CTicker, &__uuidof(ITickEvents)>,
                              public IAlpha {
public:
    // AtlAdvise reaches the connection point by querying for IConnectionPointContainer, so that
    // interface must be in the COM map. FindConnectionPoint then answers for the ids in the
    // connection point map.
    BEGIN_COM_MAP(CTicker)
    COM_INTERFACE_ENTRY(IAlpha)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CTicker)
    CONNECTION_POINT_ENTRY(__uuidof(ITickEvents))
    END_CONNECTION_POINT_MAP()

    HRESULT Alpha(LONG* out) override {
        *out = m_dwRef;
        return S_OK;
    }
    void Fire(LONG n) {
        // The lambda drops the result of OnTick, so a sink that returns a failure code does not
        // affect the round.
        FireEach<ITickEvents>([n](ITickEvents* sink) { sink->OnTick(n); });
    }
};

// At most one sink.
class ATL_NO_VTABLE CSingleTicker
    : public CComObjectRootEx<CComSingleThreadModel>,
      public IConnectionPointContainerImpl<CSingleTicker>,
      public IConnectionPointImpl<CSingleTicker, &__uuidof(ITickEvents), CComUnkArray<1>>,
      public IAlpha {
public:
    BEGIN_COM_MAP(CSingleTicker)
    COM_INTERFACE_ENTRY(IAlpha)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CSingleTicker)
    CONNECTION_POINT_ENTRY(__uuidof(ITickEvents))
    END_CONNECTION_POINT_MAP()
    HRESULT Alpha(LONG*) override { return S_OK; }
};

// A sink that records what it hears and may act during an event.
class CSink : public vireola::com::ScopedObject<ITickEvents> {
public:
    HRESULT OnTick(LONG n) override {
        // Packs sink and event into one number: sink 3 hearing event 2 records 302.
        heard->push_back(id * 100 + n);
        // Runs after the event is recorded, so a sink that disconnects itself here still shows up
        // as having heard it.
        if (onTick)
            onTick();
        return S_OK;
    }

    int id = 0;
    std::vector<LONG>* heard = nullptr;
    std::function<void()> onTick;
};

class ConnectionPointTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CComObject<CTicker>::CreateInstance(&ticker), S_OK);
        // CreateInstance leaves the count at 0. holder takes the first reference, and the ticker
        // ends when the last one is released.
        holder = static_cast<IAlpha*>(ticker);
        for (int i = 0; i < 3; ++i) {
            // Ids are one more than the array index, so sink 1 is sinks[0].
            sinks[i].id = i + 1;
            sinks[i].heard = &heard;
        }
    }
    // Reads the count without adding to it, so 1 means that holder is alone.
    LONG Refs() {
        LONG n;
        ticker->Alpha(&n);
        return n;
    }

    CComObject<CTicker>* ticker = nullptr;
    CComPtr<IAlpha> holder;
    // Members are destroyed in reverse order, so the sinks go before holder does. A test must
    // unadvise its sinks from the fixture's ticker, or the ticker would later release sinks that
    // no longer exist.
    CSink sinks[3];
    std::vector<LONG> heard;
};

TEST_F(ConnectionPointTest, AdviseHoldsTheSinkUntilUnadvise) {
    DWORD c1 = 0, c2 = 0;
    ASSERT_EQ(AtlAdvise(holder, &sinks[0], __uuidof(ITickEvents), &c1), S_OK);
    ASSERT_EQ(AtlAdvise(holder, &sinks[1], __uuidof(ITickEvents), &c2), S_OK);
    // Cookies are slot numbers counted from 1, which leaves 0 free to mean no connection.
    EXPECT_EQ(c1, 1u);
    EXPECT_EQ(c2, 2u);
    EXPECT_EQ(sinks[0].References(), 2u);
    EXPECT_EQ(Refs(), 1);  // the connection point's references went back to the object

    EXPECT_EQ(AtlUnadvise(holder, __uuidof(ITickEvents), c1), S_OK);
    EXPECT_EQ(sinks[0].References(), 1u);
    EXPECT_EQ(AtlUnadvise(holder, __uuidof(ITickEvents), c1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(AtlUnadvise(holder, __uuidof(ITickEvents), 0), CONNECT_E_NOCONNECTION);

    DWORD c3 = 0;
    ASSERT_EQ(AtlAdvise(holder, &sinks[2], __uuidof(ITickEvents), &c3), S_OK);
    EXPECT_EQ(c3, 1u);  // the freed slot is reused
    AtlUnadvise(holder, __uuidof(ITickEvents), c2);
    AtlUnadvise(holder, __uuidof(ITickEvents), c3);
    EXPECT_EQ(sinks[1].References(), 1u);
    EXPECT_EQ(sinks[2].References(), 1u);
}

TEST_F(ConnectionPointTest, AnObjectThatEndsLetsGoOfItsSinks) {
    CComObject<CTicker>* other = nullptr;
    ASSERT_EQ(CComObject<CTicker>::CreateInstance(&other), S_OK);
    CComPtr<IAlpha> otherHolder(static_cast<IAlpha*>(other));
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(otherHolder, &sinks[0], __uuidof(ITickEvents), &cookie), S_OK);
    EXPECT_EQ(sinks[0].References(), 2u);
    // This was the last reference to the second ticker. Its sink is still connected, so ending the
    // object has to release it without an unadvise.
    otherHolder.Release();
    EXPECT_EQ(sinks[0].References(), 1u);
}

TEST_F(ConnectionPointTest, RefusedConnections) {
    CComPtr<IConnectionPointContainer> cpc;
    ASSERT_EQ(holder->QueryInterface(&cpc), S_OK);
    CComPtr<IConnectionPoint> cp;
    EXPECT_EQ(cpc->FindConnectionPoint(__uuidof(IBeta), &cp), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(cpc->FindConnectionPoint(__uuidof(ITickEvents), &cp), S_OK);
    IID iid;
    cp->GetConnectionInterface(&iid);
    EXPECT_EQ(iid, __uuidof(ITickEvents));
    EXPECT_EQ(Refs(), 3);  // holder, cpc and cp all count on the object

    // Starts at 7 so that the check below can tell that a refused Advise stores 0.
    DWORD cookie = 7;
    EXPECT_EQ(cp->Advise(holder, &cookie), CONNECT_E_CANNOTCONNECT);  // no ITickEvents there
    EXPECT_EQ(cookie, 0u);

    CComObject<CSingleTicker>* single;
    ASSERT_EQ(CComObject<CSingleTicker>::CreateInstance(&single), S_OK);
    CComPtr<IAlpha> singleHolder(single);
    DWORD c1, c2;
    EXPECT_EQ(AtlAdvise(singleHolder, &sinks[0], __uuidof(ITickEvents), &c1), S_OK);
    // The single slot is taken by sinks[0]. The refused sink must not be left with an extra
    // reference.
    EXPECT_EQ(AtlAdvise(singleHolder, &sinks[1], __uuidof(ITickEvents), &c2), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(sinks[1].References(), 1u);
    AtlUnadvise(singleHolder, __uuidof(ITickEvents), c1);
}

TEST_F(ConnectionPointTest, FiringSkipsSinksThatLeaveDuringAnEvent) {
    DWORD c[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(AtlAdvise(holder, &sinks[i], __uuidof(ITickEvents), &c[i]), S_OK);
    // Sink 1 disconnects itself and sink 2 while hearing the first event.
    sinks[0].onTick = [&] {
        AtlUnadvise(holder, __uuidof(ITickEvents), c[0]);
        AtlUnadvise(holder, __uuidof(ITickEvents), c[1]);
        sinks[0].onTick = nullptr;
    };
    // Event 1 reaches sink 1, which removes itself and sink 2 before sink 2 has its turn; sink 3
    // still hears it. Event 2 finds sink 3 alone, which gives 101, 301, 302.
    ticker->Fire(1);
    ticker->Fire(2);
    EXPECT_EQ(heard, (std::vector<LONG>{101, 301, 302}));
    EXPECT_EQ(sinks[0].References(), 1u);
    EXPECT_EQ(sinks[1].References(), 1u);
    AtlUnadvise(holder, __uuidof(ITickEvents), c[2]);
}

TEST_F(ConnectionPointTest, AdviseAndFireFromSeveralThreads) {
    // Events arrive on the firing threads: the sinks count them atomically.
    struct AtomicSink : vireola::com::ScopedObject<ITickEvents> {
        HRESULT OnTick(LONG) override {
            ++ticks;
            return S_OK;
        }
        std::atomic<int> ticks{0};
    } sink[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; what is
        // captured by reference lives until after the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                DWORD cookie = 0;
                if (SUCCEEDED(AtlAdvise(holder, &sink[t], __uuidof(ITickEvents), &cookie))) {
                    // Another thread's event can reach this sink between its advise and unadvise,
                    // so the total may exceed 200 and only a lower bound can be checked. A refused
                    // advise would skip the round and show up as too few ticks.
                    ticker->Fire(i);
                    AtlUnadvise(holder, __uuidof(ITickEvents), cookie);
                }
            }
        });
    }
    // Counts are read only after the joins, since a running thread may still have its sink
    // connected.
    for (auto& t : threads)
        t.join();
    for (auto& s : sink) {
        EXPECT_EQ(s.References(), 1u);
        EXPECT_GE(s.ticks, 200);  // each heard at least its own events
    }
    EXPECT_EQ(Refs(), 1);
}

TEST_F(ConnectionPointTest, EnumeratorsSnapshotWithReferences) {
    DWORD c1, c2;
    AtlAdvise(holder, &sinks[0], __uuidof(ITickEvents), &c1);
    AtlAdvise(holder, &sinks[1], __uuidof(ITickEvents), &c2);
    // Empties the first slot, so the enumerator has to pass over it and return the second
    // connection alone.
    AtlUnadvise(holder, __uuidof(ITickEvents), c1);

    CComPtr<IConnectionPointContainer> cpc;
    holder->QueryInterface(&cpc);
    CComPtr<IConnectionPoint> cp;
    cpc->FindConnectionPoint(__uuidof(ITickEvents), &cp);
    CComPtr<IEnumConnections> conns;
    ASSERT_EQ(cp->EnumConnections(&conns), S_OK);
    EXPECT_EQ(sinks[1].References(), 3u);  // advise + snapshot
    CONNECTDATA cd[2];
    ULONG fetched = 0;
    // Two were asked for and one exists, hence S_FALSE. Only the entries counted in fetched may be
    // read.
    EXPECT_EQ(conns->Next(2, cd, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(cd[0].dwCookie, c2);
    // Next gave the caller a reference of its own. After this release and the enumerator's, the
    // sink's own and the advised reference remain.
    cd[0].pUnk->Release();
    conns.Release();
    EXPECT_EQ(sinks[1].References(), 2u);

    CComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(cpc->EnumConnectionPoints(&points), S_OK);
    IConnectionPoint* got = nullptr;
    // COM allows a null count pointer when one element is requested.
    EXPECT_EQ(points->Next(1, &got, nullptr), S_OK);
    EXPECT_EQ(got, cp.p);
    got->Release();
    AtlUnadvise(holder, __uuidof(ITickEvents), c2);
}
}  // namespace
