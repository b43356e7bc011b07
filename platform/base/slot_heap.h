// Memory for the records of long lists. A play list holds a hundred thousand songs, each an object, a
// block of text and the list's own entries for it; taken from the C library one by one on a list's
// loading thread, they grow that thread's heap a page at a time, a system call and a page fault each.
// Here they come from large blocks (2 MB ones in large pages once a few are in use), cut into slots of
// a few sizes, and a slot given back is taken again by the next record of its size. Blocks are never
// given back to the system.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace vireola {

class SlotHeap {
public:
    static constexpr size_t kLargest = 1024;  // larger sizes are the caller's to take elsewhere

    SlotHeap() = default;
    ~SlotHeap();
    SlotHeap(const SlotHeap&) = delete;
    SlotHeap& operator=(const SlotHeap&) = delete;

    // A slot of at least `size` bytes (1..kLargest), 16-byte aligned; std::bad_alloc when memory is
    // short.
    void* Take(size_t size);
    // Gives back a slot Take gave for the same size.
    void Give(void* slot, size_t size) noexcept;
    // Bytes of the blocks taken from the system.
    size_t Reserved() const;

private:
    static constexpr size_t kGrain = 16;
    struct Block {
        void* start;
        size_t size;
    };
    // A new block to cut slots from; std::bad_alloc when memory is short.
    void Grow();

    mutable std::mutex mutex_;
    void* free_[kLargest / kGrain] = {};  // per slot size, slots given back, linked through their first word
    char* next_ = nullptr;                // the unused rest of the newest block
    char* end_ = nullptr;
    std::vector<Block> blocks_;
    size_t reserved_ = 0;
};

// The process's heap for the records of long lists: sizes above SlotHeap::kLargest come from operator
// new. Under the sanitizers everything does, so that they see each record.
void* TakeRecordMemory(size_t size);
void GiveRecordMemory(void* memory, size_t size) noexcept;

template <class T>
struct RecordAllocator {
    using value_type = T;
    RecordAllocator() = default;
    template <class U>
    RecordAllocator(const RecordAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(TakeRecordMemory(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { GiveRecordMemory(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const RecordAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace vireola
