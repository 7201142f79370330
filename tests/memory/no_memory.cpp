/*
 * Replaces the program's global operator new and delete with versions over malloc and free that
 * fail on demand. fail_allocations sets one flag, which both the throwing and the nothrow forms
 * look at before they allocate. The deletes ignore it, so memory can be given back while
 * allocations fail.
 */
#include "memory/no_memory.hpp"

#include <cstdlib>
#include <new>

namespace {
// The test program is one thread; the guard turns failing on and off.
bool g_failing = false;

void* allocate(std::size_t size) {
    if (g_failing) throw std::bad_alloc();
    // malloc(0) may return null without having failed, so at least one byte is asked for.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
}  // namespace

namespace nilfile::testing {
void fail_allocations(bool failing) { g_failing = failing; }
}  // namespace nilfile::testing

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failing) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
