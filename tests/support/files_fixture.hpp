#pragma once
// The text-file services over the in-memory file host, outside a run.

#include <gtest/gtest.h>

#include "errors/device_errors.hpp"
#include "files/text_files.hpp"
#include "support/console_fixture.hpp"

namespace nilfile::testing {

class FilesTest : public ConsoleTest {
protected:
    FilesTest() { host.set_device_error_hook(&device_errors); }

    FakeFileHost host;
    DeviceErrors device_errors{trap.pending_device_error()};
    TextFiles files{host, trap};

    // Runs an operation that must fail; returns the raised error number.
    template <class Operation>
    ErrorNumber failure_of(Operation operation) {
        try {
            operation();
        } catch (const ProgramEnded&) {
            return trap.error_number();
        }
        ADD_FAILURE() << "no error raised";
        return 0;
    }
};

}  // namespace nilfile::testing
