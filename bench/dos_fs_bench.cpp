// How the DOS view of the host file system scales with the size of the
// directory: the program probes every name of a listing, and most probes of
// a fresh listing are of missing names, so a lookup must cost the same in a
// directory of ten thousand entries as in one of a hundred thousand.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "host/dos_fs/dos_file_system.hpp"

namespace {

using nilfile::NameUse;
using nilfile::host::DosFileSystem;

std::string numbered(const char* prefix, long n, const char* suffix) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%07ld%s", prefix, n, suffix);
    return buffer;
}

// A directory of `count` files named in small letters, so that every probe
// in capitals goes through the case-insensitive match. Built once per size
// and removed when the program ends.
class BigDirectory {
public:
    explicit BigDirectory(long count) {
        char pattern[] = "/tmp/nilfile-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        path_ = pattern;
        for (long i = 0; i < count; ++i) {
            const std::string file = path_ + "/" + numbered("entry", i, ".dat");
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) std::abort();
            ::close(fd);
        }
        // Let the directory's last change fall out of the window in which the
        // index treats a fresh listing as possibly incomplete.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~BigDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const BigDirectory& directory_of(long count) {
    static std::map<long, std::unique_ptr<BigDirectory>> made;
    auto& slot = made[count];
    if (!slot) slot = std::make_unique<BigDirectory>(count);
    return *slot;
}

bool probe(DosFileSystem& fs, const std::string& name) {
    const nilfile::OpenResult opened = fs.open_existing(name, NameUse::placeholder);
    if (opened.status.failed) return false;
    fs.close(opened.handle);
    return true;
}

// Steady state: the index is built; each iteration probes one missing name.
void BM_ProbeMissing(benchmark::State& state) {
    const BigDirectory& dir = directory_of(state.range(0));
    DosFileSystem fs(dir.path());
    probe(fs, "WARMUP.TXT");
    long n = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        const bool found = probe(fs, numbered("MISS", n++ % 1000000, ".DAT"));
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["listings"] = static_cast<double>(fs.directory_listings());
}

// Steady state: each iteration probes an existing entry, named in capitals.
void BM_ProbeExisting(benchmark::State& state) {
    const long count = state.range(0);
    const BigDirectory& dir = directory_of(count);
    DosFileSystem fs(dir.path());
    probe(fs, "WARMUP.TXT");
    long n = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        const bool found = probe(fs, numbered("ENTRY", n++ % count, ".DAT"));
        if (!found) state.SkipWithError("an existing entry was not found");
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["listings"] = static_cast<double>(fs.directory_listings());
}

// A whole pass: as many missing-name probes as the directory has entries,
// starting with no index, so the first listing is part of the cost. Linear
// scaling shows as ten times the time for ten times the entries.
void BM_ProbePass(benchmark::State& state) {
    const long count = state.range(0);
    const BigDirectory& dir = directory_of(count);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        DosFileSystem fs(dir.path());
        for (long i = 0; i < count; ++i) {
            const bool found = probe(fs, numbered("MISS", i, ".DAT"));
            benchmark::DoNotOptimize(found);
        }
        state.counters["listings"] = static_cast<double>(fs.directory_listings());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The program's own pattern for a missing name: probe, create the
// placeholder, close. The directory grows by one file per iteration; the
// files are removed after the run.
void BM_ProbeAndCreate(benchmark::State& state) {
    const BigDirectory& dir = directory_of(state.range(0));
    DosFileSystem fs(dir.path());
    probe(fs, "WARMUP.TXT");
    static long next = 0;
    const long first = next;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        const std::string name = numbered("NEW", next++, ".DAT");
        if (probe(fs, name)) state.SkipWithError("a new name already existed");
        const nilfile::OpenResult created = fs.create(name);
        if (created.status.failed) {
            state.SkipWithError("create failed");
            break;
        }
        fs.close(created.handle);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["listings"] = static_cast<double>(fs.directory_listings());
    // After the timed loop: removing the files is not measured.
    for (long i = first; i < next; ++i) ::unlink((dir.path() + "/" + numbered("NEW", i, ".DAT")).c_str());
}

BENCHMARK(BM_ProbeMissing)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ProbeExisting)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ProbePass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProbeAndCreate)->Arg(10000)->Arg(100000)->Iterations(20000);

}  // namespace
