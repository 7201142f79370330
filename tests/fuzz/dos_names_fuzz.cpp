// Fuzz target: the DOS view of placeholder names on a real directory, through
// the file host's probe (probe_placeholder, a block read, the close) and its
// exclusive create (create_placeholder).
//
// The input: [entry count] and per entry [kind] [name] [what it holds], then
// [call count] and per call [what and how] [name]. Entries are regular files
// with known contents, directories, FIFOs holding unread data, sockets, and
// symbolic links to other entries, to nothing, to themselves, and out of the
// scratch directory (a file, a directory and a missing name beside it, and
// /dev/zero). Entry names mix letter case, blanks, dots, control bytes,
// separators and bytes from 128 up. A call's name is an entry's name (or one
// created before) with blanks and dots added, a name of the same kind, raw
// bytes, or one of the awkward names; it is handed over as the file layer
// hands names: cut at 255, a to z made capitals.
//
// Properties:
// - Nothing outside the scratch directory is created, changed or removed.
// - Every entry that existed keeps its kind, size, contents and link target,
//   a FIFO keeps its unread data, and a directory stays empty.
// - A name holding a control byte, 127, a separator or a colon, or that is
//   empty, "." or ".." after the blank rule, is "path not found" (3) for the
//   probe and the create.
// - Otherwise the name stands for the entry it matches (exact first, then
//   the first ignoring case): the probe of no entry is "file not found" (2)
//   and makes the empty placeholder right there; of a directory "access
//   denied" (5); of a regular file it succeeds and its block is the file's
//   first bytes; of a FIFO, socket or device it succeeds and reads nothing;
//   of a dangling link it fails.
// - A create right after the probe that made its name takes that file;
//   any other create of a name that matches an entry fails with "access
//   denied", and otherwise makes exactly one new empty regular file named as
//   the blank rule says.
// - No descriptor is left open.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "files/text_files.hpp"
#include "fuzz/dos_name_rules.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/printable.hpp"
#include "fuzz/property.hpp"
#include "fuzz/scratch_directories.hpp"
#include "host/dos_fs/dos_file_system.hpp"

namespace {

using nilfile::FileHandle;
using nilfile::HostStatus;
using nilfile::OpenResult;
using nilfile::fuzz::check;
using nilfile::fuzz::EntryState;
using nilfile::fuzz::FuzzInput;
using nilfile::fuzz::printable;
using nilfile::fuzz::Resolved;
using nilfile::fuzz::ScratchDirectories;
namespace dos = nilfile::dos;

constexpr int max_entries = 8;
constexpr int max_calls = 16;

// The bytes names are made of: letters in both cases for matches that ignore
// case, blanks and dots for the blank rule, bytes that make no file name, and
// bytes from 128 up, which are kept as they are.
constexpr std::string_view name_bytes = "aAbBzZ  ..~1_-\x01\x1f\x7f:\\\xc3\xa9\x80\xff\xe9";

// Names that sit on the edges of the rules.
const std::array<std::string, 14> awkward_names = {
    "",    ".",   "..",    "...", " . ", "   ",  "A.",
    "A .", ". A", "A . .", "A/B", "C:A", "A\\B", std::string(300, 'B')};

std::string name_from(FuzzInput& input) {
    const int length_choice = input.byte();
    const int length = length_choice >= 250 ? input.number(200, 255) : 1 + length_choice % 12;
    std::string name;
    for (int i = 0; i < length; ++i) name += name_bytes[input.byte() % name_bytes.size()];
    return name;
}

std::string describe(const HostStatus& status) {
    if (!status.failed && !status.device_error) return "success";
    std::string text = "code " + std::to_string(status.code);
    if (status.device_error) text += " with device error " + std::to_string(status.device_error->error_code);
    return text;
}

struct Entry {
    std::string name;
    std::string made;  // how it was made, for messages
    EntryState before;
    Resolved resolved = Resolved::nothing;
    std::string first_block;  // of the regular file the name resolves to
    int fifo_writer = -1;     // keeps the FIFO's unread data in it
    std::string unread;
};

class Session {
public:
    explicit Session(const ScratchDirectories& place) : place_(place) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        for (const Entry& entry : entries_)
            if (entry.fifo_writer >= 0) ::close(entry.fifo_writer);
    }

    void make_entries(FuzzInput& input) {
        const int count = input.number(0, max_entries);
        for (int i = 0; i < count; ++i) make_entry(input);
        for (Entry& entry : entries_) {
            const std::string path = place_.in_scratch(entry.name);
            entry.before = nilfile::fuzz::entry_state(path);
            entry.resolved = nilfile::fuzz::resolve(path);
            if (entry.resolved == Resolved::regular)
                entry.first_block = nilfile::fuzz::first_bytes(path, nilfile::block_size);
        }
        fs_.emplace(place_.scratch());
    }

    void call(FuzzInput& input) {
        const std::uint8_t what = input.byte();
        const bool create = (what & 1) != 0;
        std::array<char, nilfile::max_name_length> room;
        const std::string handed(nilfile::os_name(call_name(input, what >> 1), room));
        trace_ += std::string(create ? "create " : "probe ") + "\"" + printable(handed) + "\"\n";
        if (create) {
            create_call(handed);
        } else {
            probe_call(handed);
        }
        listing_is_as_known();
    }

    // Everything that existed before the calls is as it was.
    void entries_are_unchanged() const {
        for (const Entry& entry : entries_) {
            const EntryState now = nilfile::fuzz::entry_state(place_.in_scratch(entry.name));
            check(now == entry.before,
                  [&] { return "the " + entry.made + " \"" + printable(entry.name) + "\" changed"; });
            if (entry.fifo_writer < 0) continue;
            std::string left(entry.unread.size() + 1, '\0');
            const ssize_t got = ::read(entry.fifo_writer, left.data(), left.size());
            left.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            check(left == entry.unread, [&] {
                return "the FIFO \"" + printable(entry.name) + "\" held \"" + printable(entry.unread) +
                       "\" and now holds \"" + printable(left) + "\"";
            });
        }
    }

    std::string trace() const { return trace_; }

private:
    void make_entry(FuzzInput& input) {
        const int kind = input.byte() % 8;
        const std::string name = name_from(input);
        if (!is_new_entry_name(name)) return;
        const std::string path = place_.in_scratch(name);
        Entry entry;
        entry.name = name;
        const bool made = make_of_kind(kind, input, path, entry);
        check(made, [&] { return "could not make the " + entry.made + " \"" + printable(name) + "\""; });
        trace_ += "made the " + entry.made + " \"" + printable(name) + "\"\n";
        entries_.push_back(std::move(entry));
    }

    // A name an entry can have in the scratch directory, that no entry has yet.
    bool is_new_entry_name(const std::string& name) const {
        if (name == "." || name == ".." || name.find('/') != std::string::npos) return false;
        return pre_existing(name) == nullptr;
    }

    // Makes the entry at `path` and says how in entry.made; whether that worked.
    bool make_of_kind(int kind, FuzzInput& input, const std::string& path, Entry& entry) const {
        switch (kind) {
            case 1: return make_directory(path, entry);
            case 2: return make_fifo(input, path, entry);
            case 3: return make_link_to_entry(input, path, entry);
            case 4: return make_dangling_link(path, entry);
            case 5: return make_link_outside(input, path, entry);
            case 6: return make_socket(path, entry);
            default: return make_regular_file(input, path, entry);
        }
    }

    static bool make_directory(const std::string& path, Entry& entry) {
        entry.made = "directory";
        return ::mkdir(path.c_str(), 0755) == 0;
    }

    static bool make_fifo(FuzzInput& input, const std::string& path, Entry& entry) {
        entry.made = "FIFO";
        const auto data = input.take(static_cast<std::size_t>(input.number(0, 16)));
        entry.unread.assign(data.begin(), data.end());
        if (::mkfifo(path.c_str(), 0644) != 0) return false;
        // Read and write: opening it never waits for a partner, and the
        // unread data stays while this end is open.
        entry.fifo_writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return entry.fifo_writer >= 0 &&
               ::write(entry.fifo_writer, entry.unread.data(), entry.unread.size()) ==
                   static_cast<ssize_t>(entry.unread.size());
    }

    // To an entry made before, or to itself (a loop).
    bool make_link_to_entry(FuzzInput& input, const std::string& path, Entry& entry) const {
        const int index = input.number(0, static_cast<int>(entries_.size()));
        const bool loop = index == static_cast<int>(entries_.size());
        entry.made = loop ? "link to itself" : "link to \"" + printable(entries_[index].name) + "\"";
        return ::symlink(loop ? entry.name.c_str() : entries_[index].name.c_str(), path.c_str()) == 0;
    }

    static bool make_dangling_link(const std::string& path, Entry& entry) {
        entry.made = "dangling link";
        return ::symlink("nothing-here", path.c_str()) == 0;
    }

    // To a file, a directory or a missing name beside the scratch directory, or to a device.
    bool make_link_outside(FuzzInput& input, const std::string& path, Entry& entry) const {
        const std::array<std::string, 4> targets = {
            place_.beside() + "/" + ScratchDirectories::beside_file,
            place_.beside() + "/" + ScratchDirectories::beside_directory,
            place_.beside() + "/" + ScratchDirectories::beside_missing, "/dev/zero"};
        const std::string& target = targets[input.byte() % targets.size()];
        entry.made = "link to " + target;
        return ::symlink(target.c_str(), path.c_str()) == 0;
    }

    static bool make_regular_file(FuzzInput& input, const std::string& path, Entry& entry) {
        entry.made = "regular file";
        const auto contents = input.take(static_cast<std::size_t>(input.byte()) * 2);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool made =
            fd >= 0 && ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
        if (fd >= 0) ::close(fd);
        return made;
    }

    static bool make_socket(const std::string& path, Entry& entry) {
        entry.made = "socket";
        sockaddr_un address{};
        // A socket's path has a small limit; a name too long for it is a file instead.
        if (path.size() >= sizeof address.sun_path) {
            entry.made = "regular file";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
            return fd >= 0;
        }
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    }

    std::vector<std::string> known_names() const {
        std::vector<std::string> names = created_;
        for (const Entry& entry : entries_) names.push_back(entry.name);
        return names;
    }

    std::string call_name(FuzzInput& input, int how) {
        switch (how % 4) {
            case 0: {
                // A name that exists, with blanks and dots that the blank rule drops.
                const std::vector<std::string> names = known_names();
                std::string name = names.empty() ? "A" : names[input.byte() % names.size()];
                const int changes = input.byte();
                if ((changes & 1) != 0) {
                    const auto dot = name.find('.');
                    name.insert(dot == std::string::npos ? name.size() : dot,
                                std::string(1 + (changes >> 4) % 3, ' '));
                }
                if ((changes & 2) != 0) name += std::string(1 + (changes >> 6), ' ');
                if ((changes & 4) != 0) name += '.';
                if ((changes & 8) != 0) name += ' ';
                return name;
            }
            case 1: return name_from(input);
            case 2: {
                const auto bytes = input.take(static_cast<std::size_t>(input.number(0, 16)));
                return std::string(bytes.begin(), bytes.end());
            }
            default: return awkward_names[input.byte() % awkward_names.size()];
        }
    }

    // The entry the handed name stands for, when it names a file at all.
    std::optional<std::string> entry_for(const std::string& handed) const {
        return nilfile::fuzz::matching_entry(known_names(), nilfile::fuzz::after_blank_rule(handed));
    }

    const Entry* pre_existing(const std::string& name) const {
        for (const Entry& entry : entries_)
            if (entry.name == name) return &entry;
        return nullptr;
    }

    void fails_with(const HostStatus& status, std::uint16_t code, const std::string& what) const {
        check(status.failed && status.code == code && !status.device_error, [&] {
            return what + " should fail with DOS code " + std::to_string(code) + " but gave " +
                   describe(status) + "\n" + trace_;
        });
    }

    // The probe: what its open and the read of its first block gave (a
    // failure of either fails it), and its close.
    struct Probe {
        HostStatus status;
        std::string block;
    };
    Probe probe(const std::string& handed) {
        const nilfile::ProbeResult probed = fs_->probe_placeholder(handed);
        Probe probe{probed.status, {}};
        if (failed(probed.status)) return probe;
        probe.block.assign(probed.block.begin(),
                           probed.block.begin() + static_cast<std::ptrdiff_t>(probed.size));
        check(!failed(probed.closed),
              [&] { return "closing a probed file gave " + describe(probed.closed) + "\n" + trace_; });
        return probe;
    }

    static bool failed(const HostStatus& status) { return status.failed || status.device_error; }

    void probe_call(const std::string& handed) {
        const Probe result = probe(handed);
        if (nilfile::fuzz::names_no_file(handed))
            return fails_with(result.status, dos::path_not_found, "the probe");
        made_by_probe_.reset();
        const std::optional<std::string> match = entry_for(handed);
        if (!match) {
            fails_with(result.status, dos::file_not_found, "the probe of a name that matches nothing");
            // Missing under every spelling: made at the probe, for the create that follows.
            const std::string name = nilfile::fuzz::after_blank_rule(handed);
            is_a_new_placeholder(name, "the probe");
            made_by_probe_ = name;
            return;
        }
        const Entry* entry = pre_existing(*match);
        // A file created by an earlier call is an empty regular file.
        const Resolved resolved = entry != nullptr ? entry->resolved : Resolved::regular;
        const std::string what = "the probe of \"" + printable(*match) + "\" (" +
                                 (entry != nullptr ? entry->made : "created file") + ")";
        switch (resolved) {
            case Resolved::directory: return fails_with(result.status, dos::access_denied, what);
            case Resolved::nothing:
                check(failed(result.status), [&] { return what + " should fail\n" + trace_; });
                return;
            default: break;
        }
        // Of anything but a regular file nothing is read.
        const std::string expected =
            resolved == Resolved::regular && entry != nullptr ? entry->first_block : "";
        check(!failed(result.status) && result.block == expected, [&] {
            return what + " gave " + describe(result.status) + " and the block \"" + printable(result.block) +
                   "\", not success and \"" + printable(expected) + "\"\n" + trace_;
        });
    }

    void create_call(const std::string& handed) {
        const OpenResult result = fs_->create_placeholder(handed);
        if (result.handle != nilfile::no_handle) {
            const HostStatus closed = fs_->close(result.handle);
            check(failed(result.status) || !failed(closed),
                  [&] { return "closing a created file gave " + describe(closed) + "\n" + trace_; });
        }
        if (nilfile::fuzz::names_no_file(handed))
            return fails_with(result.status, dos::path_not_found, "the create");
        const std::optional<std::string> made_by_probe = std::exchange(made_by_probe_, std::nullopt);
        if (made_by_probe == nilfile::fuzz::after_blank_rule(handed)) {
            check(!failed(result.status), [&] {
                return "the create after the probe that made \"" + printable(*made_by_probe) + "\" gave " +
                       describe(result.status) + "\n" + trace_;
            });
            return is_a_new_placeholder(*made_by_probe, "the create");
        }
        if (const std::optional<std::string> match = entry_for(handed)) {
            return fails_with(result.status, dos::access_denied,
                              "the create of a name that matches \"" + printable(*match) + "\"");
        }
        const std::string name = nilfile::fuzz::after_blank_rule(handed);
        check(!failed(result.status), [&] {
            return "the create of \"" + printable(name) + "\" should succeed but gave " +
                   describe(result.status) + "\n" + trace_;
        });
        is_a_new_placeholder(name, "the create");
    }

    // `name` is now an empty regular file, made by `who`.
    void is_a_new_placeholder(const std::string& name, const char* who) {
        const EntryState made = nilfile::fuzz::entry_state(place_.in_scratch(name));
        check(made.kind == EntryState::Kind::regular && made.size == 0, [&] {
            return std::string(who) + " of \"" + printable(name) +
                   "\" made no empty regular file of that name\n" + trace_;
        });
        if (std::find(created_.begin(), created_.end(), name) == created_.end()) created_.push_back(name);
    }

    // The scratch directory holds exactly the entries made and the files created.
    void listing_is_as_known() const {
        std::vector<std::string> expected = known_names();
        std::sort(expected.begin(), expected.end());
        const std::vector<std::string> now = nilfile::fuzz::directory_names(place_.scratch());
        check(now == expected, [&] {
            std::string text = "the scratch directory holds:";
            for (const std::string& name : now) text += " \"" + printable(name) + "\"";
            text += "\nbut should hold:";
            for (const std::string& name : expected) text += " \"" + printable(name) + "\"";
            return text + "\n" + trace_;
        });
    }

    const ScratchDirectories& place_;
    std::optional<nilfile::host::DosFileSystem> fs_;
    std::vector<Entry> entries_;
    std::vector<std::string> created_;
    std::optional<std::string> made_by_probe_;  // the name the last probe made, for the create after it
    std::string trace_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One place per process, emptied between inputs.
    static const ScratchDirectories place;
    check(place.ready(), [] { return std::string("could not make the scratch directories"); });
    const int descriptors = nilfile::fuzz::open_descriptors();
    FuzzInput input(std::span(data, size));
    std::string trace;
    {
        Session session(place);
        session.make_entries(input);
        const int calls = input.number(0, max_calls);
        for (int i = 0; i < calls; ++i) session.call(input);
        session.entries_are_unchanged();
        trace = session.trace();
    }
    const std::string outside = place.outside_changes();
    check(outside.empty(),
          [&] { return "something outside the scratch directory changed:\n" + outside + "\n" + trace; });
    const int left_open = nilfile::fuzz::open_descriptors() - descriptors;
    check(left_open == 0, [&] { return std::to_string(left_open) + " descriptors left open\n" + trace; });
    place.empty_scratch();
    // To see what an input makes: NILFILE_FUZZ_SHOW=1 replay_dos_names FILE
    if (const char* show = std::getenv("NILFILE_FUZZ_SHOW"); show != nullptr && std::string_view(show) == "1")
        std::fprintf(stderr, "%s", trace.c_str());
    return 0;
}
