#pragma once
#include <cstddef>

namespace heron::test {

// Counts heap allocations made by the calling thread while at least one AllocationScope lives on it.
// The test programs replace the global operator new to feed this count, so a test can prove that a
// real-time path allocates nothing.
class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    // Allocations on this thread since the scope opened.
    std::size_t Count() const;

private:
    std::size_t start_;
};

}  // namespace heron::test
