#include "platform/sigslot/sigslot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

struct Receiver : sigslot::has_slots<sigslot::single_threaded> {
    explicit Receiver(std::string n) : name(std::move(n)) {}
    std::string name;
    void Zero() { Calls().push_back(name + ":0"); }
    void One(int a) { Calls().push_back(name + ":" + std::to_string(a)); }
    void Two(int a, const std::string& b) { Calls().push_back(name + ":" + std::to_string(a) + b); }
    void Three(int a, int b, int c) { Calls().push_back(name + ":" + std::to_string(a + b + c)); }
    void Four(int a, int b, int c, int d) { Calls().push_back(name + ":" + std::to_string(a * b * c * d)); }
};

class SigslotTest : public ::testing::Test {
protected:
    void SetUp() override { Calls().clear(); }
};

TEST_F(SigslotTest, EverySignalCallsItsSlotsInConnectionOrder) {
    Receiver a("a"), b("b");
    sigslot::signal0<> s0;
    sigslot::signal1<int> s1;
    sigslot::signal2<int, const std::string&> s2;
    sigslot::signal3<int, int, int> s3;
    sigslot::signal4<int, int, int, int, sigslot::single_threaded> s4;
    s0.connect(&b, &Receiver::Zero);
    s0.connect(&a, &Receiver::Zero);
    s1.connect(&a, &Receiver::One);
    s2.connect(&a, &Receiver::Two);
    s3.connect(&b, &Receiver::Three);
    s4.connect(&b, &Receiver::Four);
    s0.emit();
    s1(7);
    s2.emit(1, "x");
    s3(1, 2, 3);
    s4.emit(1, 2, 3, 4);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"b:0", "a:0", "a:7", "a:1x", "b:6", "b:24"}));
}

TEST_F(SigslotTest, DestroyedSlotObjectIsNeverCalled) {
    sigslot::signal1<int> s;
    auto gone = std::make_unique<Receiver>("gone");
    Receiver kept("kept");
    s.connect(gone.get(), &Receiver::One);
    s.connect(&kept, &Receiver::One);
    gone.reset();
    s.emit(1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"kept:1"}));
}

TEST_F(SigslotTest, SlotObjectForgetsADestroyedSignal) {
    Receiver r("r");
    sigslot::signal0<> kept;
    kept.connect(&r, &Receiver::Zero);
    {
        sigslot::signal0<> gone;
        gone.connect(&r, &Receiver::Zero);
    }
    // Disconnecting reaches only the signal still alive.
    r.disconnect_all();
    EXPECT_TRUE(kept.is_empty());
    kept.emit();
    EXPECT_TRUE(Calls().empty());
}

TEST_F(SigslotTest, DisconnectByObjectAndAll) {
    Receiver a("a"), b("b");
    sigslot::signal1<int> s;
    s.connect(&a, &Receiver::One);
    s.connect(&b, &Receiver::One);
    s.connect(&a, &Receiver::One);
    s.disconnect(&a);
    s.emit(1);
    s.disconnect_all();
    EXPECT_TRUE(s.is_empty());
    s.emit(2);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"b:1"}));
}

struct Rewirer : sigslot::has_slots<> {
    sigslot::signal0<>* signal = nullptr;
    Receiver* victim = nullptr;
    Receiver* added = nullptr;
    void Run() {
        Calls().push_back("rewire");
        signal->disconnect(victim);
        signal->connect(added, &Receiver::Zero);
    }
};

TEST_F(SigslotTest, ConnectionsChangedDuringEmissionTakeEffectAfterwards) {
    sigslot::signal0<> s;
    Receiver victim("victim"), added("added");
    Rewirer w;
    w.signal = &s;
    w.victim = &victim;
    w.added = &added;
    s.connect(&w, &Rewirer::Run);
    s.connect(&victim, &Receiver::Zero);
    s.emit();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"rewire"}));
    Calls().clear();
    s.disconnect(&w);
    s.emit();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"added:0"}));
}

struct Owner;
struct Killer : sigslot::has_slots<> {
    std::unique_ptr<Owner>* owner = nullptr;
    void Kill();
};
struct Owner {
    sigslot::signal0<> fired;
};
void Killer::Kill() {
    Calls().push_back("kill");
    owner->reset();
}

TEST_F(SigslotTest, EmissionStopsWhenASlotDestroysTheSignal) {
    auto owner = std::make_unique<Owner>();
    Killer k;
    k.owner = &owner;
    Receiver after("after");
    owner->fired.connect(&k, &Killer::Kill);
    owner->fired.connect(&after, &Receiver::Zero);
    owner->fired.emit();
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"kill"}));
}

TEST_F(SigslotTest, CopiesKeepTheirConnections) {
    sigslot::signal1<int> s;
    Receiver a("a");
    s.connect(&a, &Receiver::One);
    {
        Receiver copy(a);
        copy.name = "copy";
        sigslot::signal1<int> s2(s);
        s.emit(1);
        s2.emit(2);
    }
    // Both the copied receiver and the copied signal are gone; the original pair still works.
    s.emit(3);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"a:1", "copy:1", "a:2", "copy:2", "a:3"}));
}

}  // namespace
