#pragma once
// What a fuzz input makes of a whole run for the whole_run target: the
// listing and how it is served, the keys typed, the files and directories
// that exist, the failures injected into file calls, and the moments at
// which a stop request comes.
//
// The input, in order (every byte past its end reads as zero):
//   [flags]        listing served as a regular file, a stream, missing or a
//                  directory; whether a key ends the credit pause at once
//   [answer]       a typical answer, or [count] and raw keys (0xFF: an
//                  extended key, its scan code next)
//   [line count]   per line [kind] [what it needs] [line end]
//   [steps]        for a stream: per step [size] (0: nothing there yet)
//   [file count]   per file [pool name and form] [kind] [contents]
//   [fault count]  per failure [call] [name] [DOS code] [device errors] [after]
//   [stops]        the look at the keyboard, the file call and the wait at
//                  which a stop request comes (0: none)
// Files and failures name the placeholders that the pool's lines give, so
// that they meet the names the scan derives.

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "support/fake_hosts.hpp"

namespace nilfile::fuzz {

struct RunPlan {
    enum class Listing { regular, stream, missing, directory };
    Listing listing_kind = Listing::regular;
    std::string listing;  // the bytes of the listing file
    std::deque<std::optional<std::string>> stream_steps;
    bool key_ends_pause = true;
    std::vector<Key> answer_keys;  // typed at the prompt

    std::map<std::string, std::string> files;  // by the name the host gets
    std::set<std::string> directories;
    struct Failure {
        testing::FakeFileHost::Call call = testing::FakeFileHost::Call::open;
        bool on_listing = false;  // the listing, whatever name it is opened by
        std::string name;
        testing::InjectedFailure failure;
    };
    std::vector<Failure> failures;

    int stop_at_look = 0, stop_at_call = 0, stop_at_wait = 0;  // 0: never
};

RunPlan plan_run(FuzzInput& input);

}  // namespace nilfile::fuzz
