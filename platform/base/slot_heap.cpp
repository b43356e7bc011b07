#include "platform/base/slot_heap.h"

#include "platform/base/sanitizers.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace vireola {
namespace {

constexpr size_t kLargePage = size_t(2) << 20;
constexpr size_t kFirstBlock = size_t(64) << 10;

// A block of `size` bytes from the system; one of kLargePage is aligned to it and advised into a
// large page, so that it costs one page fault instead of 512.
void* MapBlock(size_t size) {
    if (size < kLargePage) {
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }
    void* wide = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (wide == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(wide);
    const uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
    if (aligned > start)
        munmap(wide, aligned - start);
    if (const uintptr_t after = start + size + kLargePage - (aligned + size))
        munmap(reinterpret_cast<void*>(aligned + size), after);
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

SlotHeap::~SlotHeap() {
    for (const Block& block : blocks_) {
        ASAN_UNPOISON_MEMORY_REGION(block.start, block.size);
        munmap(block.start, block.size);
    }
}

void SlotHeap::Grow() {
    // Blocks double from 64 KB up to one large page: a short list costs little, a long one is
    // mostly in large pages.
    size_t size = kFirstBlock;
    while (size < kLargePage && size <= reserved_)
        size *= 2;
    void* block = MapBlock(size);
    if (!block)
        throw std::bad_alloc();
    try {
        blocks_.push_back({block, size});
    } catch (...) {
        munmap(block, size);
        throw;
    }
    reserved_ += size;
    ASAN_POISON_MEMORY_REGION(block, size);
    next_ = static_cast<char*>(block);
    end_ = next_ + size;
}

void* SlotHeap::Take(size_t size) {
    const size_t slot = (size + kGrain - 1) / kGrain;  // in grains
    if (size == 0 || size > kLargest)
        throw std::bad_alloc();
    std::lock_guard lock(mutex_);
    void*& head = free_[slot - 1];
    if (head) {
        void* taken = head;
        ASAN_UNPOISON_MEMORY_REGION(taken, slot * kGrain);
        head = *static_cast<void**>(taken);
        return taken;
    }
    if (size_t(end_ - next_) < slot * kGrain)
        Grow();  // the old block's rest, less than a slot, stays unused
    void* taken = next_;
    next_ += slot * kGrain;
    ASAN_UNPOISON_MEMORY_REGION(taken, slot * kGrain);
    return taken;
}

void SlotHeap::Give(void* taken, size_t size) noexcept {
    if (!taken)
        return;
    const size_t slot = (size + kGrain - 1) / kGrain;
    std::lock_guard lock(mutex_);
    void*& head = free_[slot - 1];
    *static_cast<void**>(taken) = head;
    head = taken;
    ASAN_POISON_MEMORY_REGION(taken, slot * kGrain);
}

size_t SlotHeap::Reserved() const {
    std::lock_guard lock(mutex_);
    return reserved_;
}

namespace {

SlotHeap& RecordHeap() {
    static SlotHeap* heap = new SlotHeap;  // outlives every record, also at process exit
    return *heap;
}

}  // namespace

void* TakeRecordMemory(size_t size) {
    if (kSanitized || size == 0 || size > SlotHeap::kLargest)
        return ::operator new(size);
    return RecordHeap().Take(size);
}

void GiveRecordMemory(void* memory, size_t size) noexcept {
    if (kSanitized || size == 0 || size > SlotHeap::kLargest)
        ::operator delete(memory);
    else
        RecordHeap().Give(memory, size);
}

}  // namespace vireola
