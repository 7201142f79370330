/*
 * Runs the programs on listings of a given size and collects their figures. measure_size writes
 * the listing and a names file, times each program's passes in turn and then, if asked, has
 * count_calls repeat them on parallel threads to count system calls. measure_index runs only
 * nilfile, on a tiny listing, in an empty and in a filled directory, and compares peak memory.
 * Each result goes through the shared checks, and a run that fails there adds no figure. Progress
 * goes to the error stream.
 */
#include "measure.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "listing.hpp"
#include "report.hpp"
#include "scratch.hpp"

namespace nilfile::bench {
namespace {

namespace fs = std::filesystem;

// The names of the files alone, without the directories. Disk names are unique within a listing,
// so the set ends up with `listing.files` members.
std::unordered_set<std::string> file_names_of(const Listing& listing) {
    std::unordered_set<std::string> names;
    names.reserve(listing.files);
    for (const ListingEntry& e : listing.entries)
        if (!e.directory) names.insert(disk_name(e));
    return names;
}

// The same text names a run in the progress lines and in the checks, so a failure can be matched
// to its run.
std::string label(const Place& place, std::size_t entries, const std::string& run, Program program,
                  Pass pass) {
    return std::string(key_of(place.kind)) + " " + grouped(entries) + " " + run + " " +
           std::string(name_of(program)) + " " + std::string(name_of(pass));
}

// Written to the error stream, so that standard output keeps to the tables and the summary. The
// count is there only for a counting run.
void tell_progress(const std::string& what, const PassRun& run) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s", run.wall_seconds);
    std::cerr << "  " << what << ": " << text;
    if (run.system_calls) std::cerr << ", " << *run.system_calls << " system calls";
    std::cerr << "\n";
}

// The character goes in as unsigned char because tolower is undefined for negative values, which a
// plain char can hold.
std::string small_letters(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

// O_EXCL makes a name that is already there an error, so a leftover file or a name used twice is
// noticed and not quietly taken over.
void create_empty_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    ::close(fd);
}

// The counting runs' times are not kept, so they all go at once, each with a
// launcher and a directory of its own; a skip pass's directory is filled
// beforehand as a create pass leaves it.
void count_calls(const Bench& bench, const Place& place, const SizeCase& size, const fs::path& listing_file,
                 SizeFigures& figures) {
    // One slot for each program and pass. A thread writes only to its own slot, so the results
    // need no lock.
    struct Count {
        Program program;
        Pass pass;
        PassRun result;
    };
    // Filled completely before the first thread starts: the threads keep references to the
    // elements, and a later push_back could move them.
    std::vector<Count> counts;
    for (Program program : place.programs)
        for (Pass pass : all_passes) counts.push_back({program, pass, {}});
    std::vector<std::thread> threads;
    threads.reserve(counts.size());
    for (Count& count : counts) {
        threads.emplace_back([&bench, &place, &size, &listing_file, &count] {
            // An exception that leaves a thread's function ends the whole process, so it is turned
            // into a failure text and recorded after the join.
            try {
                const std::string name = "count-" + std::to_string(size.listing.entries.size()) + "-" +
                                         std::string(key_of(count.program)) + "-" +
                                         std::string(name_of(count.pass));
                Launcher launcher(bench.options.tools.launcher);
                const CaseDirectory directory(place.disk / name, listing_file);
                if (count.pass == Pass::skip)
                    for (const std::string& file : size.file_names)
                        create_empty_file(directory.path() / file);
                // The first path is the directory as the program sees it, the second the same one
                // as the benchmark reaches it. The final `true` asks for the counting run, where
                // the timed passes give `false`.
                count.result = run_pass(launcher, count.program, count.pass, size,
                                        {place.seen_at / name, directory.path()}, bench.options.tools, true);
            } catch (const std::exception& e) {
                count.result.failure = e.what();
            }
        });
    }
    // All threads are joined before a result is read, so the checks, the figures and the progress
    // lines are touched by this thread alone.
    for (std::thread& t : threads) t.join();
    for (Count& count : counts) {
        const std::string what =
            label(place, size.listing.entries.size(), "counting run", count.program, count.pass);
        tell_progress(what, count.result);
        if (bench.checks.record(what, count.result.failure))
            figures.of(count.pass, count.program).system_calls = count.result.system_calls;
    }
}

// The small-letter names the filled directory holds: two of the tiny
// listing's, and others up to `count`, none of the two it creates.
std::unordered_set<std::string> index_names(const Listing& tiny, std::size_t count) {
    // The tiny listing's entries from the third on. They must stay out of the directory, or the
    // program would find them there and not create them.
    std::unordered_set<std::string> missing;
    std::unordered_set<std::string> filled;
    for (std::size_t i = 0; i < tiny.entries.size(); ++i)
        (i < 2 ? filled : missing).insert(small_letters(disk_name(tiny.entries[i])));
    // Another seed than the tiny listing's gives other names. The loop stops once `count` names
    // are in: for 1000 it starts from the two already there and adds up to 998.
    for (const ListingEntry& e : make_listing(count, 77).entries) {
        // Tested before an insert, so a `count` of 1 still leaves the two names from the tiny
        // listing.
        if (filled.size() >= count) break;
        const std::string name = small_letters(disk_name(e));
        if (missing.count(name) == 0) filled.insert(name);
    }
    return filled;
}

// Holds the tiny listing by reference, so the listing must outlive it.
struct IndexCase {
    const Listing& tiny;
    fs::path listing_file;
    fs::path directory;
};

// NILFILE's peak RSS on the tiny listing, run after run, in a directory that holds `present`.
std::vector<long> index_runs(const Bench& bench, const IndexCase& index,
                             const std::unordered_set<std::string>& present, const std::string& where) {
    // One directory serves all the runs. It is filled once, and after each run only the new files
    // are taken away, which spares creating a large `present` again every time.
    const CaseDirectory directory(index.directory, index.listing_file);
    for (const std::string& name : present) create_empty_file(directory.path() / name);
    // Every name not there in small letters is created in capitals.
    std::unordered_set<std::string> after = present;
    for (const ListingEntry& e : index.tiny.entries)
        if (present.count(small_letters(disk_name(e))) == 0) after.insert(disk_name(e));
    const SizeCase size{index.tiny, after, {}};
    std::vector<long> rss;
    for (int run = 1; run <= bench.options.runs; ++run) {
        // Synced before each run, so that the writes left by the filling or by the last clean-up
        // are not still waiting when the program starts.
        sync_file_system(directory.path());
        // Both paths are the same here, since the program works directly in the directory that the
        // benchmark fills.
        const PassRun result = run_pass(bench.launcher, Program::nilfile, Pass::create, size,
                                        {directory.path(), directory.path()}, bench.options.tools, false);
        const std::string what = "index " + where + " run " + std::to_string(run);
        std::cerr << "  " << what << ": " << result.peak_rss_kib << " KiB\n";
        // A run that fails its check gives no figure, so the result can be shorter than the number
        // of runs, or empty.
        if (bench.checks.record(what, result.failure)) rss.push_back(result.peak_rss_kib);
        // Back to the state before the run, so that every run does the same.
        for (const std::string& name : after)
            if (present.count(name) == 0) fs::remove(directory.path() / name);
    }
    return rss;
}

}  // namespace

// The order here is the order in which measure_size runs the programs within each round.
std::vector<Program> programs_of(const Options& options, bool with_peer) {
    std::vector<Program> programs = {Program::nilfile};
    if (!options.tools.before.empty()) programs.push_back(Program::before);
    programs.push_back(Program::floor);
    if (with_peer) programs.push_back(Program::peer);
    return programs;
}

// Before it writes anything it asks for enough free inodes. With counting, the directories of all
// programs and passes exist together: 1000 entries, 3 programs and 2 passes need 1000 * 6 + 1000 =
// 7000. Without counting, one directory at a time is enough, so 2000.
SizeFigures measure_size(const Bench& bench, const Place& place, std::size_t entries) {
    const Options& options = bench.options;
    std::cerr << grouped(entries) << " entry lines: " << place.title << "\n";
    // The counting runs hold a directory of the listing's files each at once.
    require_free_inodes(
        place.disk, entries * (options.count_calls ? place.programs.size() * all_passes.size() : 1) + 1000);
    const Listing listing = make_listing(entries);
    const std::unordered_set<std::string> file_names = file_names_of(listing);
    // Beside the case directories, so that each links it in.
    const fs::path listing_file = place.disk / "listing.txt";
    const fs::path names_file = bench.scratch / "names.txt";
    write_file(listing_file, listing_text(listing));
    write_file(names_file, names_text(listing));
    const SizeCase size{listing, file_names, names_file, place.round_trip};

    SizeFigures figures;
    figures.entries = entries;
    figures.files = listing.files;
    figures.kind = place.kind;
    figures.place = place.title;
    // The runs are the outer loop and the programs the inner one: with nilfile, floor and peer the
    // order is nilfile, floor, peer, then nilfile again, and not all of one program's runs
    // together.
    for (int run = 1; run <= options.runs; ++run) {
        const std::string name = "run " + std::to_string(run) + "/" + std::to_string(options.runs);
        for (Program program : place.programs) {
            // A name of its own, so that no client cache of a share remembers an earlier run's
            // files, nor the listing of another size (sshfs keeps a file's size for seconds).
            const std::string case_name = "case-" + std::to_string(entries) + "-" + std::to_string(run) +
                                          "-" + std::string(key_of(program));
            const CaseDirectory directory(place.disk / case_name, listing_file);
            // The directory outlives this loop, so the skip pass finds the files that the create
            // pass made. This needs the create pass to come first in `all_passes`.
            for (Pass pass : all_passes) {
                sync_file_system(directory.path());
                PassRun result =
                    run_pass(bench.launcher, program, pass, size,
                             {place.seen_at / case_name, directory.path()}, options.tools, false);
                const std::string what = label(place, entries, name, program, pass);
                tell_progress(what, result);
                // The result is moved away last, after the progress line and the check have read
                // it.
                if (bench.checks.record(what, result.failure))
                    figures.of(pass, program).runs.push_back(std::move(result));
            }
        }
    }
    // Comes after the timed runs, since many programs at once under strace would disturb their
    // times, and before the listing file is removed, since the counting directories still need it.
    if (options.count_calls) count_calls(bench, place, size, listing_file, figures);
    fs::remove(listing_file);
    fs::remove(names_file);
    return figures;
}

IndexFigures measure_index(const Bench& bench) {
    const fs::path& scratch = bench.scratch;
    std::cerr << "directory index, " << grouped(bench.options.index_names) << " names in small letters\n";
    // Two of the tiny listing's names are there in small letters (skipped), two are created.
    const Listing tiny = make_listing(4, 7);
    const fs::path listing_file = scratch / "tiny.txt";
    write_file(listing_file, listing_text(tiny));
    const std::unordered_set<std::string> filled = index_names(tiny, bench.options.index_names);

    IndexFigures figures;
    // The number really used, which can differ from the number asked for.
    figures.names = filled.size();
    const IndexCase index{tiny, listing_file, scratch / "index"};
    // The two calls use the same path one after the other; the first call's directory object is
    // gone before the second is made. Only the names present differ, so the gap between the two
    // figures shows what those names cost in memory.
    figures.empty_rss_kib = index_runs(bench, index, {}, "empty directory");
    figures.filled_rss_kib = index_runs(bench, index, filled, "filled directory");
    fs::remove(listing_file);
    return figures;
}

}  // namespace nilfile::bench
