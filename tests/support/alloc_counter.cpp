/*
 * Replaces the global operator new and delete forms so that a test can count the heap allocations
 * its thread makes. Two thread_local counters hold the state: tAllocations grows only while
 * tOpenScopes is above zero, and each AllocationScope records the total when it opens and keeps a
 * scope open until it is destroyed. Blocks at normal alignment come from malloc and go back
 * through free; over-aligned blocks come from aligned_alloc or _aligned_malloc and go back through
 * AlignedFree.
 */
#include "tests/support/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t tAllocations = 0;
thread_local int tOpenScopes = 0;

void* CountedAlloc(std::size_t size, std::size_t align) {
    // The count goes up before the allocation is tried, so a request that ends in bad_alloc is
    // still counted.
    if (tOpenScopes > 0) ++tAllocations;
    // A zero-byte request becomes one byte, so malloc has no zero-size case that could return null
    // and be taken for a failure.
    if (size == 0) size = 1;
    void* p = nullptr;
    if (align <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        // aligned_alloc wants the size to be a multiple of the alignment; for example, 40 bytes at
        // alignment 64 becomes (40 + 63) / 64 * 64 = 64.
        size = (size + align - 1) / align * align;
#ifdef _WIN32
        p = _aligned_malloc(size, align);  // the Windows runtime has no aligned_alloc
#else
        p = std::aligned_alloc(align, size);
#endif
    }
    // The nothrow forms below catch this and return nullptr instead.
    if (!p) throw std::bad_alloc();
    return p;
}
// Over-aligned blocks come from _aligned_malloc on Windows and must go back through _aligned_free.
void AlignedFree(void* p, std::align_val_t align) {
#ifdef _WIN32
    if (static_cast<std::size_t>(align) > alignof(std::max_align_t)) {
        _aligned_free(p);
        return;
    }
#endif
    (void)align;
    std::free(p);
}
}  // namespace

namespace heron::test {
// Scopes can nest: each one counts from its own start, and counting goes on until the last open
// scope on the thread closes.
AllocationScope::AllocationScope() : start_(tAllocations) { ++tOpenScopes; }
AllocationScope::~AllocationScope() { --tOpenScopes; }
// If a scope opened at a total of 5 and the total is now 9, this returns 4.
std::size_t AllocationScope::Count() const { return tAllocations - start_; }
}  // namespace heron::test

void* operator new(std::size_t size) { return CountedAlloc(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return CountedAlloc(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t align) {
    return CountedAlloc(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return CountedAlloc(size, static_cast<std::size_t>(align));
}
// Blocks from the forms without an alignment argument came from malloc, so free matches them.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t align) noexcept { AlignedFree(p, align); }
void operator delete[](void* p, std::align_val_t align) noexcept { AlignedFree(p, align); }
void operator delete(void* p, std::size_t, std::align_val_t align) noexcept { AlignedFree(p, align); }
void operator delete[](void* p, std::size_t, std::align_val_t align) noexcept { AlignedFree(p, align); }
// The nothrow forms too: left to the runtime, they would allocate with its operator new while our
// operator delete frees, which sanitizers report as a mismatch.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // CountedAlloc reports failure only by throwing, so catching here turns that into the nullptr
    // this form must return.
    try {
        return CountedAlloc(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAlloc(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return CountedAlloc(size, static_cast<std::size_t>(align));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return CountedAlloc(size, static_cast<std::size_t>(align));
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t align, const std::nothrow_t&) noexcept { AlignedFree(p, align); }
void operator delete[](void* p, std::align_val_t align, const std::nothrow_t&) noexcept { AlignedFree(p, align); }
