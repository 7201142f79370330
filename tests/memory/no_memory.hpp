#pragma once
// Memory that runs out on demand: while a NoMemory guard lives, every
// allocation through operator new fails with std::bad_alloc. The replaced
// operators are in no_memory.cpp, linked only into this test program.

namespace nilfile::testing {

// Turns the failing on or off, for a test that starts it in mid-run.
void fail_allocations(bool failing);

class NoMemory {
public:
    NoMemory() { fail_allocations(true); }
    ~NoMemory() { fail_allocations(false); }
    NoMemory(const NoMemory&) = delete;
    NoMemory& operator=(const NoMemory&) = delete;
};

}  // namespace nilfile::testing
