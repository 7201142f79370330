#pragma once
// What a fuzz target does when one of its properties does not hold: it says
// which and why on standard error and aborts, so libFuzzer keeps the input as
// a crash and the corpus replay fails.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The entry point every target defines; libFuzzer or the replay program calls it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace nilfile::fuzz {

[[noreturn]] inline void property_failed(const std::string& what) {
    std::fprintf(stderr, "property failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// describe() is called only when the property fails: a message may cost a
// whole screen dump, and most inputs never need one.
template <typename Describe>
void check(bool holds, Describe&& describe) {
    if (!holds) property_failed(describe());
}

}  // namespace nilfile::fuzz
