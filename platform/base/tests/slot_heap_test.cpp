#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "platform/base/slot_heap.h"

namespace vireola {
namespace {

struct Slot {
    unsigned char* at;
    size_t size;
    unsigned char mark;
};

bool Holds(const Slot& s) {
    for (size_t i = 0; i < s.size; ++i)
        if (s.at[i] != s.mark)
            return false;
    return true;
}

// Slots of every size, past several blocks (some in large pages): aligned, apart from each other
// (each keeps what was written into it), and taken again once given back.
TEST(SlotHeapTest, SlotsOfEverySizeStayApartAndAreTakenAgainOnceGivenBack) {
    SlotHeap heap;
    std::vector<Slot> slots;
    size_t asked = 0;
    for (size_t i = 0; asked < (size_t(6) << 20); ++i) {
        const size_t size = 1 + (i * 37) % SlotHeap::kLargest;
        auto* at = static_cast<unsigned char*>(heap.Take(size));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % 16, 0u);
        const auto mark = static_cast<unsigned char>(i);
        std::memset(at, mark, size);
        slots.push_back({at, size, mark});
        asked += size;
    }
    for (const Slot& s : slots)
        ASSERT_TRUE(Holds(s));
    const size_t reserved = heap.Reserved();
    EXPECT_GE(reserved, asked);
    EXPECT_LT(reserved, asked + (size_t(4) << 20));  // blocks of at most 2 MB, little left unused

    // Every other slot back, then the same sizes again: no new block, and the others untouched.
    std::vector<Slot> kept;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (i % 2) {
            kept.push_back(slots[i]);
            continue;
        }
        heap.Give(slots[i].at, slots[i].size);
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_TRUE(__asan_address_is_poisoned(slots[i].at));
#endif
    }
    for (size_t i = 0; i < slots.size(); i += 2) {
        auto* at = static_cast<unsigned char*>(heap.Take(slots[i].size));
        std::memset(at, 0xEE, slots[i].size);
        kept.push_back({at, slots[i].size, 0xEE});
    }
    EXPECT_EQ(heap.Reserved(), reserved);
    for (const Slot& s : kept)
        ASSERT_TRUE(Holds(s));
    for (const Slot& s : kept)
        heap.Give(s.at, s.size);
}

TEST(SlotHeapTest, SizesOutsideItsSlotsAreRefused) {
    SlotHeap heap;
    EXPECT_THROW(heap.Take(0), std::bad_alloc);
    EXPECT_THROW(heap.Take(SlotHeap::kLargest + 1), std::bad_alloc);
    EXPECT_EQ(heap.Reserved(), 0u);
    // The record heap takes those elsewhere.
    void* large = TakeRecordMemory(SlotHeap::kLargest * 4);
    std::memset(large, 1, SlotHeap::kLargest * 4);
    GiveRecordMemory(large, SlotHeap::kLargest * 4);
}

// Threads taking and giving at once never get a slot another holds.
TEST(SlotHeapTest, ThreadsNeverShareASlot) {
    SlotHeap heap;
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&heap, &failures, t] {
            std::vector<Slot> mine;
            for (int round = 0; round < 20000; ++round) {
                const size_t size = 8 + size_t(round % 7) * 40;
                auto* at = static_cast<unsigned char*>(heap.Take(size));
                std::memset(at, t + 1, size);
                mine.push_back({at, size, static_cast<unsigned char>(t + 1)});
                if (round % 3 == 2) {
                    for (int k = 0; k < 2; ++k) {
                        failures[t] += !Holds(mine.back());
                        heap.Give(mine.back().at, mine.back().size);
                        mine.pop_back();
                    }
                }
            }
            for (const Slot& s : mine) {
                failures[t] += !Holds(s);
                heap.Give(s.at, s.size);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace vireola
