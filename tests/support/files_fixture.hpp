#pragma once
// The text-file services over the in-memory file host, outside a run.

#include <gtest/gtest.h>

#include "files/text_files.hpp"
#include "support/fake_hosts.hpp"

namespace nilfile::testing {

// Stands in for the console: counts what a long or waiting read asked for,
// and ends the read as a stop request would.
class FakeReadProgress final : public ReadProgress {
public:
    int blocks = 0, waits = 0;
    bool stop = false;
    bool stopped = false;
    void between_blocks() override { ++blocks; }
    void before_wait() override { ++waits; }
    void act_on_stop_request_if_pending() override {
        if (!stop) return;
        stopped = true;
        throw RunStopped{};
    }
    struct RunStopped {};
};

class FilesTest : public ::testing::Test {
protected:
    FakeFileHost host;
    FakeReadProgress progress;
    TextFiles files{host, progress};

    // The error number an operation raised, 0 when it raised none.
    static ErrorNumber number(const Status& status) { return status ? status->number : 0; }
    template <class T>
    static ErrorNumber number(const Result<T>& result) {
        return result.failed() ? result.failure().number : 0;
    }
    Status open(std::string_view mode, std::int16_t number, std::string_view name, Location location = 1) {
        return files.open_file(mode, number, name, 128, location);
    }
};

}  // namespace nilfile::testing
