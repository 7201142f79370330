#pragma once
// Where the dos_names target works on a real file system: one base directory
// per process under $TMPDIR (or /tmp), holding the scratch directory that the
// DOS view works in, emptied between inputs, and a directory beside it that
// the scratch directory's links point into and that must never change.
// Inspection is done with plain POSIX calls, behind the DOS view's back.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace nilfile::fuzz {

// What a directory entry is, as lstat and a read show it; two states compare
// equal when nothing about the entry changed that the program could change.
struct EntryState {
    enum class Kind { missing, regular, directory, fifo, symlink, socket, other };
    Kind kind = Kind::missing;
    off_t size = 0;
    std::string contents;            // a regular file's bytes
    std::string link_target;         // a symbolic link's target
    std::vector<std::string> names;  // a directory's entries
    friend bool operator==(const EntryState&, const EntryState&) = default;
};

// What a path names when links are followed, as the kernel resolves it.
enum class Resolved { nothing, regular, directory, fifo, device, socket };

class ScratchDirectories {
public:
    // The beside directory holds these, for links to point at.
    static constexpr const char* beside_file = "outside.txt";
    static constexpr const char* beside_directory = "outside-dir";
    static constexpr const char* beside_missing = "missing";

    ScratchDirectories();
    ScratchDirectories(const ScratchDirectories&) = delete;
    ScratchDirectories& operator=(const ScratchDirectories&) = delete;

    bool ready() const { return ready_; }
    const std::string& scratch() const { return scratch_; }
    const std::string& beside() const { return beside_; }
    std::string in_scratch(const std::string& name) const { return scratch_ + "/" + name; }

    // Every entry of the scratch directory removed, whatever it is.
    void empty_scratch() const;
    // What changed outside the scratch directory since it was made: the
    // beside directory and the base directory; "" when nothing did.
    std::string outside_changes() const;

private:
    std::string snapshot_outside() const;

    bool ready_ = false;
    std::optional<testing::TempDir> made_;  // the base directory
    std::string base_, scratch_, beside_;
    std::string outside_as_made_;
};

EntryState entry_state(const std::string& path);
// The entry names of a directory, sorted, without "." and "..".
std::vector<std::string> directory_names(const std::string& directory);
Resolved resolve(const std::string& path);
// At most `size` bytes from the start of a regular file.
std::string first_bytes(const std::string& path, std::size_t size);
// How many descriptors the process has open.
int open_descriptors();

}  // namespace nilfile::fuzz
