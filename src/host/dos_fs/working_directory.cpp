#include "host/dos_fs/working_directory.hpp"

#include <cerrno>
#include <utility>

#include "host/dos_fs/posix_calls.hpp"

namespace nilfile::host {

namespace {
// Listings spoilt by a change notification queue that overflowed meanwhile,
// before the layer makes do without an index for the call.
constexpr int listing_rounds = 3;
}  // namespace

WorkingDirectory::WorkingDirectory(std::string path, const DosFsOptions& options)
    : path_(std::move(path)),
      index_(options.hash, options.index_memory_limit),
      notifying_(options.changes == ChangeDetection::notify),
      stamps_(options.clock, options.directory_stamp) {}

WorkingDirectory::~WorkingDirectory() {
    if (fd_ >= 0) close_descriptor(fd_);
}

int WorkingDirectory::descriptor() {
    if (fd_ < 0) fd_ = hold_directory(path_.c_str());
    return fd_;
}

WorkingDirectory::Outcome WorkingDirectory::failed(int error) {
    return {-1, error, error == ENOENT && directory_removed(fd_)};
}

WorkingDirectory::Outcome WorkingDirectory::failed_open(int dir, const char* name, int error) {
    Outcome outcome = failed(error);
    if (error == ENOENT) return outcome;
    // A socket cannot be opened for reading, and a device may refuse to be.
    outcome.unreadable = name_unreadable_entry(dir, name);
    return outcome;
}

void WorkingDirectory::rebuild() {
    built_ = false;
    index_.clear();
    ++listings_;
    auto list = [this](const char* name, std::size_t length) { index_.list({name, length}); };
    for (int round = 0; round < listing_rounds; ++round) {
        if (notifying_ && !notify_.active() && !notify_.start(path_)) notifying_ = false;
        // What is queued from before is in the listing anyway.
        if (notifying_ && notify_.discard() == NotifyWatch::News::lost) {
            notify_.stop();
            notifying_ = false;
        }
        if (!notifying_ && stamps_.before_listing(fd_) != 0) return;
        // A directory that has been removed lists as empty; it holds nothing,
        // not even room for a new file, and the calls say so.
        if (list_directory(fd_, list) != 0 || directory_removed(fd_)) {
            index_.clear();
            return;
        }
        index_.end_listing();
        if (notifying_) {
            bool touched = false;
            const NotifyWatch::News news = notify_.catch_up(index_, false, 0, touched);
            if (news == NotifyWatch::News::lost) {
                notify_.stop();
                notifying_ = false;
            }
            if (news == NotifyWatch::News::lost || news == NotifyWatch::News::relist) {
                index_.clear();
                continue;
            }
        } else {
            stamps_.after_listing();
        }
        built_ = true;
        return;
    }
}

bool WorkingDirectory::make_current(std::uint32_t key) {
    if (built_) {
        if (notifying_) {
            NotifyWatch::News news = NotifyWatch::News::none;
            bool touched = false;
            try {
                news = notify_.catch_up(index_, true, key, touched);
            } catch (...) {
                built_ = false;
                throw;
            }
            if (news == NotifyWatch::News::none || news == NotifyWatch::News::applied) return touched;
            if (news == NotifyWatch::News::lost) {
                notify_.stop();
                notifying_ = false;
            }
        } else if (stamps_.current(fd_)) {
            return false;
        }
    }
    rebuild();
    return true;
}

WorkingDirectory::Outcome WorkingDirectory::open_for_input(const HostName& name) {
    has_fresh_missing_ = false;
    const int dir = descriptor();
    if (dir < 0) return {-1, errno, errno == ENOENT};
    // The exact name first, whenever it may be there: its open is the answer.
    // Without an index (a pass whose names all exist never builds one) the
    // name is not even hashed.
    std::uint32_t key = built_ ? index_.key_of(name.view()) : 0;
    bool may_hold = !built_ || index_.may_hold(key);
    bool tried = false;
    if (may_hold) {
        const int fd = host::open_for_input(dir, name.c_str());
        if (fd >= 0) return {fd};
        if (errno != ENOENT) return failed_open(dir, name.c_str(), errno);
        tried = true;
    }
    if (key == 0) key = index_.key_of(name.view());
    for (int attempt = 0;; ++attempt) {
        const bool touched = make_current(key);
        if (!built_) {
            // A directory that cannot be listed offers its exact names only.
            if (tried) return failed(ENOENT);
            const int fd = host::open_for_input(dir, name.c_str());
            return fd >= 0 ? Outcome{fd} : failed_open(dir, name.c_str(), errno);
        }
        if (touched) may_hold = index_.may_hold(key);
        // A key that was there and led nowhere is a collision with another
        // name; unless its entries changed, there is no use in asking again.
        if (may_hold && (!tried || touched)) {
            const int fd = host::open_for_input(dir, name.c_str());
            if (fd >= 0) return {fd};
            if (errno != ENOENT) return failed_open(dir, name.c_str(), errno);
            tried = true;
        }
        // An exact entry that the open could not follow (a dangling link) is
        // still the match: no entry of other case stands in for it.
        if (tried && entry_exists(dir, name.c_str())) return failed(ENOENT);
        const auto variant = index_.first_variant(name.view(), key);
        if (!variant) {
            fresh_missing_ = name;
            has_fresh_missing_ = true;
            return {-1, ENOENT};
        }
        HostName entry;
        entry.assign(*variant);
        const int fd = host::open_for_input(dir, entry.c_str());
        if (fd >= 0) return {fd};
        if (errno != ENOENT || attempt > 0) return failed_open(dir, entry.c_str(), errno);
        // The index offered an entry that has gone: look once more with a
        // fresh listing, in case the name now matches another entry.
        built_ = false;
    }
}

WorkingDirectory::Outcome WorkingDirectory::create(const HostName& name) {
    const bool trusted = has_fresh_missing_ && fresh_missing_.view() == name.view();
    has_fresh_missing_ = false;
    const int dir = descriptor();
    if (dir < 0) return {-1, errno, errno == ENOENT};
    if (!trusted) {
        // The name exists in the DOS view when any entry matches it ignoring
        // case; then nothing is created beside it. The exact name needs no
        // look: the exclusive create refuses it.
        const std::uint32_t key = index_.key_of(name.view());
        for (int attempt = 0;; ++attempt) {
            make_current(key);
            if (!built_) break;
            const auto variant = index_.first_variant(name.view(), key);
            if (!variant) break;
            HostName entry;
            entry.assign(*variant);
            if (attempt > 0 || entry_exists(dir, entry.c_str())) return {-1, EEXIST};
            built_ = false;
        }
    }
    // Without notification the index learns of the create from us, and that
    // must not fail once the file exists.
    const bool tell_index = built_ && !notifying_;
    if (tell_index) index_.reserve_add();
    const int fd = create_exclusive(dir, name.c_str());
    if (fd < 0) return failed(errno);
    if (tell_index) {
        index_.add(name.view());
        stamps_.created(dir);
    }
    return {fd};
}

}  // namespace nilfile::host
