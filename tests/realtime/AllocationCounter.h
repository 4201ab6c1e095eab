#pragma once

#include <cstddef>

// Counts heap allocations made on the calling thread while a tracking scope is open. The global
// allocation functions of this test program (operator new and malloc and their relatives) are
// replaced to feed it.
namespace vtest
{
struct AllocationScope
{
    AllocationScope();
    ~AllocationScope();
};

// Allocations seen inside tracking scopes on this thread since the last call.
std::size_t takeAllocationCount();
} // namespace vtest
