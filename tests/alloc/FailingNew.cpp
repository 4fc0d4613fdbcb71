/*
 * Replaces the global non-aligned operator new and delete with forms over malloc and free. The
 * throwing forms go through AllocateOrThrow, the nothrow ones straight to Allocate, where an armed
 * failure is used up before malloc is reached.
 */
#include "FailingNew.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so an allocation on another thread neither fails nor uses up the failure armed here.
thread_local int failuresLeft = 0;

void* Allocate(std::size_t size) noexcept
{
    if (failuresLeft > 0) {
        --failuresLeft;
        return nullptr;
    }
    // malloc(0) may return null, which AllocateOrThrow would take for exhausted memory, so an
    // empty request gets one byte.
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size)
{
    if (void* block = Allocate(size))
        return block;
    throw std::bad_alloc();
}

}  // namespace

void failingnew::FailNextAllocation()
{
    failuresLeft = 1;
}

bool failingnew::FailurePending()
{
    return failuresLeft > 0;
}

// Every non-aligned form, so that no block of malloc goes to the sanitizer's
// own operator delete (the aligned forms stay the library's, as a pair).
void* operator new(std::size_t size)
{
    return AllocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
