// The DOS view of the host file system against the bare system calls.
//
// The program probes every name of a listing (open, read the first block,
// close) and creates the missing ones. The floor is what a program that
// knew nothing of the DOS rules would pay: per existing name open, read and
// close; per missing name a failing open, the exclusive create and the
// close. The layer should pay no more than that for a missing name (its
// index knows the name is missing, the kernel need not be asked) and little
// more for an existing one (one fstat to learn the file's kind), in a
// directory of ten thousand entries as in one of a hundred thousand.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/dos_fs/dos_file_system.hpp"
#include "support/temp_dir.hpp"

namespace {

using nilfile::host::DosFileSystem;

std::string numbered(const char* prefix, long n, const char* suffix) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%07ld%s", prefix, n, suffix);
    return buffer;
}

class ScratchDirectory {
public:
    const std::string& path() const { return path_; }
    void fill(const char* prefix, long count, const char* suffix) const {
        for (long i = 0; i < count; ++i) {
            const int fd = ::open((path_ + "/" + numbered(prefix, i, suffix)).c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) std::abort();
            ::close(fd);
        }
    }

private:
    const nilfile::testing::TempDir made_{"nilfile-bench"};
    const std::string path_ = made_.path().string();
};

// Directories of `count` files, built once per size and kept for the run:
// one named in small letters, so that probes in capitals go through the
// case-insensitive match, and one named in capitals, as the program leaves it.
const ScratchDirectory& directory_of(long count, bool capitals) {
    static std::map<std::pair<long, bool>, std::unique_ptr<ScratchDirectory>> made;
    auto& slot = made[{count, capitals}];
    if (!slot) {
        slot = std::make_unique<ScratchDirectory>();
        slot->fill(capitals ? "F" : "entry", count, capitals ? ".TXT" : ".dat");
    }
    return *slot;
}

std::vector<std::string> names(const char* prefix, long count, const char* suffix) {
    std::vector<std::string> all;
    all.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) all.push_back(numbered(prefix, i, suffix));
    return all;
}

// The program's probe: open, read the first block, close.
bool probe(DosFileSystem& fs, const std::string& name) {
    const nilfile::ProbeResult probed = fs.probe_placeholder(name);
    benchmark::DoNotOptimize(probed.block);
    return !probed.status.failed;
}

bool floor_probe(int directory, const std::string& name) {
    const int fd = ::openat(directory, name.c_str(), O_RDONLY);
    if (fd < 0) return false;
    char block[128];
    benchmark::DoNotOptimize(::read(fd, block, sizeof block));
    ::close(fd);
    return true;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times the layer's pass and the floor's, in turn first and second from one
// iteration to the next (the kernel's caches warm up as a run goes on);
// the benchmark's time is the layer's, `x_floor` its ratio to the floor's.
template <class Layer, class Floor>
void against_floor(benchmark::State& state, long count, Layer layer_pass, Floor floor_pass) {
    double layer = 0, floor = 0;
    bool floor_first = false;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        double this_layer = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == floor_first) {
                const double spent = floor_pass();
                floor += spent;
            } else {
                this_layer = layer_pass();
                layer += this_layer;
            }
        }
        floor_first = !floor_first;
        state.SetIterationTime(this_layer);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["x_floor"] = layer / floor;
}

// A pass over a listing whose files all exist, named in capitals: the
// program's second run after an upload batch.
void BM_SkipPass(benchmark::State& state) {
    const long count = state.range(0);
    const ScratchDirectory& dir = directory_of(count, true);
    const std::vector<std::string> all = names("F", count, ".TXT");
    against_floor(
        state, count,
        [&] {
            const auto start = std::chrono::steady_clock::now();
            DosFileSystem fs(dir.path());
            for (const std::string& name : all)
                if (!probe(fs, name)) state.SkipWithError("an existing file was not found");
            state.counters["listings"] = static_cast<double>(fs.directory_listings());
            return seconds_since(start);
        },
        [&] {
            const int directory = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
            const auto start = std::chrono::steady_clock::now();
            for (const std::string& name : all) benchmark::DoNotOptimize(floor_probe(directory, name));
            const double spent = seconds_since(start);
            ::close(directory);
            return spent;
        });
}

// The layer's pass of the program's first run into a fresh directory: each
// name probed, found missing and created; the time it took.
double layer_create_pass(benchmark::State& state, const std::vector<std::string>& all) {
    const ScratchDirectory fresh;
    const auto start = std::chrono::steady_clock::now();
    DosFileSystem fs(fresh.path());
    for (const std::string& name : all) {
        if (probe(fs, name)) state.SkipWithError("a new name already existed");
        const nilfile::OpenResult created = fs.create_placeholder(name);
        if (created.status.failed) state.SkipWithError("create failed");
        fs.close(created.handle);
    }
    const double spent = seconds_since(start);
    state.counters["listings"] = static_cast<double>(fs.directory_listings());
    state.counters["index_names"] = static_cast<double>(fs.index_size()) / static_cast<double>(all.size());
    return spent;
}

// The floor's pass of the same: a failing open, the exclusive create and the
// close per name; the time it took.
double floor_create_pass(const std::vector<std::string>& all) {
    const ScratchDirectory fresh;
    const int directory = ::open(fresh.path().c_str(), O_RDONLY | O_DIRECTORY);
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& name : all) {
        if (floor_probe(directory, name)) std::abort();
        const int fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) std::abort();
        ::close(fd);
    }
    const double spent = seconds_since(start);
    ::close(directory);
    return spent;
}

// A pass over a listing whose files are all missing, into an empty
// directory: the program's first run. Every pass starts afresh.
void BM_CreatePass(benchmark::State& state) {
    const long count = state.range(0);
    const std::vector<std::string> all = names("F", count, ".TXT");
    against_floor(
        state, count, [&] { return layer_create_pass(state, all); }, [&] { return floor_create_pass(all); });
}

// Steady state in a directory named in small letters: the index is built;
// each iteration probes one missing name, which makes its placeholder at the
// probe's turn. What is made is removed after the timed loop.
void BM_ProbeMissing(benchmark::State& state) {
    const ScratchDirectory& dir = directory_of(state.range(0), false);
    DosFileSystem fs(dir.path());
    probe(fs, "WARMUP.TXT");
    long n = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        const bool found = probe(fs, numbered("MISS", n++, ".DAT"));
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["listings"] = static_cast<double>(fs.directory_listings());
    state.counters["index_names"] =
        static_cast<double>(fs.index_size()) / static_cast<double>(state.range(0));
    for (long i = 0; i < n; ++i) ::unlink((dir.path() + "/" + numbered("MISS", i, ".DAT")).c_str());
    ::unlink((dir.path() + "/WARMUP.TXT").c_str());
}

// The same for names that exist under another spelling.
void BM_ProbeVariant(benchmark::State& state) {
    const long count = state.range(0);
    const ScratchDirectory& dir = directory_of(count, false);
    DosFileSystem fs(dir.path());
    probe(fs, "WARMUP.TXT");
    long n = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        if (!probe(fs, numbered("ENTRY", n++ % count, ".DAT"))) state.SkipWithError("an entry was not found");
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["listings"] = static_cast<double>(fs.directory_listings());
}

// A whole pass of missing-name probes over the directory in small letters,
// starting with no index, so that its listing is part of the cost; each
// probe makes its placeholder, removed again after the pass. Linear scaling
// shows as ten times the time for ten times the entries.
void BM_ProbePass(benchmark::State& state) {
    const long count = state.range(0);
    const ScratchDirectory& dir = directory_of(count, false);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        DosFileSystem fs(dir.path());
        for (long i = 0; i < count; ++i) benchmark::DoNotOptimize(probe(fs, numbered("MISS", i, ".DAT")));
        state.counters["listings"] = static_cast<double>(fs.directory_listings());
        state.PauseTiming();
        for (long i = 0; i < count; ++i) ::unlink((dir.path() + "/" + numbered("MISS", i, ".DAT")).c_str());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_SkipPass)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_CreatePass)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK(BM_ProbeMissing)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ProbeVariant)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ProbePass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
