#pragma once
// The cases the benchmark measures, each over its own sizes, in this order:
// the local disk with every processor; a tmpfs of its own; the local disk
// again with the benchmark and everything it starts pinned to two
// processors; the FUSE share of the tests that caches nothing; sshfs over
// loopback. A case that cannot run here (not root, a tool missing, fewer
// than two processors) leaves a line saying why in the results, and is no
// failed check; one that could but fails to set up is one.

#include "figures.hpp"
#include "measure.hpp"

namespace nilfile::bench {

void measure_local(const Bench& bench, Results& results);
void measure_tmpfs(const Bench& bench, Results& results);
void measure_two_cores(const Bench& bench, Results& results);
void measure_share(const Bench& bench, Results& results);
void measure_sshfs(const Bench& bench, Results& results);

}  // namespace nilfile::bench
