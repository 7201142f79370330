/*
 * Measures the programs in five settings: the local disk, a tmpfs, two cores, a FUSE share and
 * sshfs. Each function sets up its surroundings, describes them in a Place and has measure_sizes
 * append one result per listing size. For all but the local disk, an empty size list switches the
 * case off before anything is mounted or pinned. A tmpfs, pinning or sshfs that the host cannot
 * provide goes into left_out; a share that is not mounted, or an sshfs mount that fails, is
 * recorded as a check.
 */
#include "cases.hpp"

#include <iostream>

#include "cpu_pinning.hpp"
#include "machine_facts.hpp"
#include "share_fs/share_mount.hpp"
#include "sshfs_mount.hpp"
#include "tmpfs_mount.hpp"

namespace nilfile::bench {
namespace {

using namespace std::chrono_literals;

// sshfs over loopback answers well within this; it only bounds how long a stuck run may take.
constexpr auto sshfs_round_trip = 1ms;

std::string cores(std::size_t count) { return std::to_string(count) + (count == 1 ? " core" : " cores"); }

// Results are appended in the order of the sizes, after those of the cases measured earlier.
void measure_sizes(const Bench& bench, const Place& place, const std::vector<std::size_t>& sizes,
                   Results& results) {
    for (std::size_t entries : sizes) results.sizes.push_back(measure_size(bench, place, entries));
}

// A case that cannot run here: said at once, and in the results.
void leave_out(Results& results, const std::string& line) {
    std::cerr << "not measured: " << line << "\n";
    results.left_out.push_back(line);
}

}  // namespace

void measure_local(const Bench& bench, Results& results) {
    // The two paths are the same here because nothing lies between the programs and the disk. On
    // the share and sshfs they differ: first the directory underneath, then the mount point. The
    // last field is the round trip, empty for local storage.
    const Place place{CaseKind::local,
                      "local disk (" + file_system_type(bench.scratch) + "), " + cores(bench.processors),
                      bench.scratch,
                      bench.scratch,
                      programs_of(bench.options, true),
                      {}};
    measure_sizes(bench, place, bench.options.sizes, results);
}

void measure_tmpfs(const Bench& bench, Results& results) {
    if (bench.options.tmpfs_sizes.empty()) return;
    // A local object, so that the mount lasts until measure_sizes has returned; the same holds for
    // the pinning, the share and sshfs below.
    const TmpfsMount tmpfs(bench.scratch);
    if (!tmpfs.mounted()) return leave_out(results, "tmpfs: " + tmpfs.unavailable() + ".");
    const Place place{CaseKind::tmpfs,
                      "tmpfs of the benchmark's own, " + cores(bench.processors),
                      tmpfs.path(),
                      tmpfs.path(),
                      programs_of(bench.options, true),
                      {}};
    measure_sizes(bench, place, bench.options.tmpfs_sizes, results);
}

void measure_two_cores(const Bench& bench, Results& results) {
    if (bench.options.two_core_sizes.empty()) return;
    // The launcher is a separate process that is already running, so it has to be named. The
    // programs it forks inherit its processor affinity, which is how the pinning reaches them.
    const CpuPinning pinning(2, {bench.launcher.pid()});
    if (!pinning.pinned())
        return leave_out(results, "two cores: " + pinning.failure() + ", so nothing can be pinned to two.");
    const Place place{CaseKind::two_cores,
                      "local disk (" + file_system_type(bench.scratch) + "), 2 cores (" +
                          pinning.processors() + ", everything pinned there)",
                      bench.scratch,
                      bench.scratch,
                      programs_of(bench.options, true),
                      {}};
    measure_sizes(bench, place, bench.options.two_core_sizes, results);
}

// The share of the tests: a FUSE mount of their server over a directory of
// the scratch disk, which stands for a network share that other hosts write
// to: no caches, every lookup, open, create and directory read a round trip.
void measure_share(const Bench& bench, Results& results) {
    const Options& options = bench.options;
    if (options.share_sizes.empty()) return;
    const nilfile::testing::ShareMount share({.delay_ms = options.share_delay_ms}, bench.scratch,
                                             options.tools.share_fs);
    if (!share.mounted()) {
        // The reason for being unavailable comes first; failure() is asked only when that is
        // empty. Both end up in the checks, unlike a missing tmpfs, which is merely left out.
        const std::string why = share.unavailable().empty() ? share.failure() : share.unavailable();
        bench.checks.record("the share", "no share: " + why + " (--no-share measures without it)");
        return;
    }
    const Place place{CaseKind::share,
                      "FUSE share (tests/share_fs, nothing cached, " +
                          std::to_string(options.share_delay_ms) + " ms a round trip), " +
                          cores(bench.processors),
                      share.backing(),
                      share.mount_point(),
                      programs_of(options, true),
                      std::chrono::milliseconds(options.share_delay_ms)};
    // The configured delay is used three times and must agree: in the mount, in the label and as
    // the round trip of the Place. A delay of 5 gives a share with delay_ms 5, the text "5 ms a
    // round trip" and a duration of 5 ms.
    measure_sizes(bench, place, options.share_sizes, results);
}

void measure_sshfs(const Bench& bench, Results& results) {
    const Options& options = bench.options;
    if (options.sshfs_sizes.empty()) return;
    const Tools& tools = options.tools;
    const SshfsMount sshfs(bench.scratch, {tools.sshd, tools.sshfs, tools.ssh_keygen, tools.fusermount});
    // Asked before mounted(), so that a host without what sshfs needs is listed as left out, while
    // a mount that was tried and failed becomes a check below.
    if (!sshfs.unavailable().empty()) return leave_out(results, "sshfs: " + sshfs.unavailable() + ".");
    if (!sshfs.mounted()) {
        bench.checks.record("sshfs",
                            "no sshfs mount: " + sshfs.failure() + " (--no-sshfs measures without it)");
        return;
    }
    // There is no configured delay to pass on here, so the round trip is the fixed 1 ms bound from
    // above.
    const Place place{
        CaseKind::sshfs,
        "sshfs over loopback (" + sshfs.versions() + ", default options), " + cores(bench.processors),
        sshfs.backing(),
        sshfs.mount_point(),
        programs_of(options, true),
        sshfs_round_trip};
    measure_sizes(bench, place, options.sshfs_sizes, results);
}

}  // namespace nilfile::bench
