#pragma once
// Faults the fuzz targets have found in the program and that are not fixed
// yet. While a fault is listed, the target that found it also accepts the
// program's present behaviour in that one case, so that a fuzz run goes on
// looking for new faults instead of stopping at the same one every time.
//
// Each fault has a reproducer under tests/fuzz/known_faults/NAME/, an input
// that target NAME fails on when NILFILE_FUZZ_STRICT=1 makes it check the
// rule as it should be. `tools/fuzz --known-faults` replays them all that way
// and says which faults are still there; CTest has a test for each, kept
// disabled while its fault is listed. Once a fault is fixed: move its
// reproducer into tests/fuzz/corpus/NAME/, and take the fault out of this
// list and out of the target.

#include <cstdlib>
#include <string_view>

namespace nilfile::fuzz {

// No fault is listed now: the last four found (a socket's probe, a dangling
// exact match, a device error with a whole first block, a stop while the
// first block waits) are fixed, and their reproducers are seeds of the corpus.
enum class KnownFault {};

// Whether the program's present behaviour in that case is accepted.
inline bool tolerated(KnownFault) {
    const char* strict = std::getenv("NILFILE_FUZZ_STRICT");
    return strict == nullptr || std::string_view(strict) != "1";
}

}  // namespace nilfile::fuzz
