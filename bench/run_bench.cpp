// Whole runs on large listings, in-process: the real text files, scanner,
// console and DOS file view on a scratch directory, frames built by the real
// renderer at the terminal host's pace (one at least every 50 ms) and thrown
// away. Measures what a listing of up to a million lines costs end to end.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/run.hpp"
#include "host/dos_fs/dos_file_system.hpp"
#include "host/terminal/renderer.hpp"
#include "support/temp_dir.hpp"

namespace nilfile {
namespace {

namespace fs = std::filesystem;

// Types the listing's name once the prompt waits, then has no more keys.
class ScriptedKeyboard final : public KeyboardHost {
public:
    // The answer waits in pending_, out of sight of key_waiting, until wait_for_key is first
    // called.
    explicit ScriptedKeyboard(std::string_view answer) {
        for (char c : answer) pending_.push_back(Key{static_cast<std::uint8_t>(c), 0});
        pending_.push_back(Key{13, 28});
    }
    bool key_waiting() override { return !queue_.empty(); }
    // The queue must not be empty, so a caller first needs a true from key_waiting or
    // wait_for_key.
    Key take_key() override {
        Key k = queue_.front();
        queue_.pop_front();
        return k;
    }
    // Returns at once, so pauses the run asks for add nothing to the measured time.
    void let_time_pass(std::chrono::microseconds) override {}
    // The first call moves the whole answer into the queue and returns true. A later call that
    // finds the queue used up returns false and raises the stop request, so a run that asks for
    // more input is told to end instead of waiting for ever.
    bool wait_for_key() override {
        queue_.insert(queue_.end(), pending_.begin(), pending_.end());
        pending_.clear();
        if (queue_.empty()) stop_ = true;
        return !queue_.empty();
    }
    bool stop_requested() override { return stop_; }
    void clear_stop_request() override { stop_ = false; }
    void forget_stop_key() override {}  // no key is ever Ctrl-Break here
    // Only keys already typed are dropped; an answer still in pending_ survives a flush made
    // before the prompt.
    void discard_keys() override { queue_.clear(); }

private:
    std::deque<Key> pending_, queue_;
    bool stop_ = false;
};

// Pays the full cost of building each frame, then keeps only its size and the count.
class RenderingDisplay final : public DisplayHost {
public:
    explicit RenderingDisplay(int width) : renderer_(width) {}
    // Draws unconditionally. The one string serves for every frame, and last_ is taken after the
    // rendering, so the 50 ms in progress run from the end of the previous frame.
    void present(const Screen& screen, CursorState cursor) override {
        frame_.clear();
        renderer_.frame(screen, cursor, 0, frame_);
        bytes += frame_.size();
        ++frames;
        last_ = std::chrono::steady_clock::now();
    }
    // Calls that come sooner than 50 ms after the last frame draw nothing: with a frame finished
    // at 0 ms, calls at 20 and 40 ms are skipped and one at 60 ms draws. A present or restore in
    // between starts the interval again.
    void progress(const Screen& screen, CursorState cursor) override {
        if (std::chrono::steady_clock::now() - last_ >= std::chrono::milliseconds(50))
            present(screen, cursor);
    }
    void tone() override {}
    void restore(const Screen& screen, CursorState cursor) override { present(screen, cursor); }
    void refuse(std::string_view) override {}

    std::size_t bytes = 0;
    std::size_t frames = 0;

private:
    host::Renderer renderer_;
    std::string frame_;
    std::chrono::steady_clock::time_point last_{};
};

// existing and missing produce the same listing text; they differ only in whether run_listing
// creates the files beforehand.
enum class Mix { directories, existing, missing };

// A sub-directory listing of n entry lines in the fixed-column form.
void write_listing(const fs::path& file, std::int64_t n, Mix mix) {
    std::ofstream out(file, std::ios::binary);
    out << " Volume in drive C is BBS\r\n Directory of  C:\\FILES\r\n\r\n";
    out << ".            <DIR>      1-02-91   3:45p\r\n..           <DIR>      1-02-91   3:45p\r\n";
    char line[64];
    for (std::int64_t i = 0; i < n; ++i) {
        if (mix == Mix::directories) {
            // Seven digits after the letter make a name of eight characters, which keeps the
            // columns in place up to entry 9999999; entry 42 is D0000042.
            std::snprintf(line, sizeof line, "D%07lld     <DIR>      1-02-91   3:45p\r\n",
                          static_cast<long long>(i));
        } else {
            std::snprintf(line, sizeof line, "F%07lld TXT     1234   1-02-91   3:45p\r\n",
                          static_cast<long long>(i));
        }
        out << line;
    }
    out << "        0 file(s)     20480 bytes free\r\n";
}

// Each iteration gets its own scratch directory, listing and hosts, so files created by one run
// cannot turn up as existing in the next.
void run_listing(benchmark::State& state, Mix mix) {
    const std::int64_t n = state.range(0);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        state.PauseTiming();
        const testing::TempDir scratch("nilfile-bench-run");
        write_listing(scratch.path() / "FILES.LST", n, mix);
        if (mix == Mix::existing) {
            for (std::int64_t i = 0; i < n; ++i) {
                char name[32];
                // Must spell the name that write_listing gives in columns: the line "F0000042 TXT"
                // stands for the file F0000042.TXT.
                std::snprintf(name, sizeof name, "F%07lld.TXT", static_cast<long long>(i));
                // The temporary stream creates an empty file and closes it at the end of the
                // statement, so descriptors do not pile up over a million names.
                std::ofstream(scratch.path() / name);
            }
        }
        ScriptedKeyboard keyboard("FILES.LST");
        RenderingDisplay display(80);
        host::DosFileSystem files(scratch.path().string());
        state.ResumeTiming();

        Run run(RunHosts{keyboard, display, files}, 80);
        run.execute();

        state.PauseTiming();
        state.counters["frames"] = static_cast<double>(display.frames);
        state.counters["frame_bytes"] = static_cast<double>(display.bytes);
        // A run that gave up early would look like a fast one. The text is therefore looked for in
        // the window rows of the final screen, counted from 1.
        bool farewell = false;
        for (int row = 1; row <= Screen::window_rows; ++row) {
            farewell = farewell || run.screen().row_text(row).find("HOPE YOU ENJOYED") != std::string::npos;
        }
        // The clock has to run again before the loop comes round, because the library stops it
        // itself at the end.
        state.ResumeTiming();
        if (!farewell) {
            state.SkipWithError("the run did not reach its farewell");
            // SkipWithError only marks the benchmark as failed; leaving the loop is up to this
            // code.
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
    rusage usage{};
    // The peak belongs to the whole process since its start, so this figure never falls from one
    // benchmark to the next within a run. On Linux it is in KiB.
    getrusage(RUSAGE_SELF, &usage);
    state.counters["max_rss_kib"] = static_cast<double>(usage.ru_maxrss);
}

void BM_RunScanOnly(benchmark::State& state) { run_listing(state, Mix::directories); }
void BM_RunAllExisting(benchmark::State& state) { run_listing(state, Mix::existing); }
void BM_RunAllMissing(benchmark::State& state) { run_listing(state, Mix::missing); }

// The count is fixed at one because the library would otherwise repeat the body to find a count of
// its own, writing the listing, and for existing files up to a million of them, each time.
BENCHMARK(BM_RunScanOnly)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RunAllExisting)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RunAllMissing)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace nilfile
