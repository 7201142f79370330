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

enum class KnownFault {
    // A placeholder name whose exact match is a symbolic link to nothing
    // opens another entry that equals it ignoring case, instead of failing:
    // the exact match comes first, and it names nothing.
    dangling_exact_match_falls_to_a_case_variant,
    // The probe of a socket fails (open() of a socket is ENXIO, a device
    // error), although a socket under an entry's name exists and is not read.
    socket_probe_fails,
    // The first block of a file opened for input is read with a device error
    // reported on a read that delivered the whole block: the open goes
    // through, and the lines of that block are delivered, instead of the
    // open failing with the device error.
    full_first_block_with_device_error_opens,
    // A stop request acted on while the first block of a file whose reads
    // may wait is read (a listing or a placeholder that is a FIFO) leaves
    // that file open: it is not bound to its number yet, so the end of the
    // run does not close it.
    stop_while_first_block_waits_leaves_file_open,
};

// Whether the program's present behaviour in that case is accepted.
inline bool tolerated(KnownFault) {
    const char* strict = std::getenv("NILFILE_FUZZ_STRICT");
    return strict == nullptr || std::string_view(strict) != "1";
}

}  // namespace nilfile::fuzz
