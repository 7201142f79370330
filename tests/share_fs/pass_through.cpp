/*
 * Serves the calls the kernel makes on the mount by repeating them on the backing directory
 * through libfuse's low-level interface. An operation first lets the fault plan take the call
 * where a fault applies, then holds the file or directory by number, makes the system call, and
 * answers exactly once, either directly or through the delay. Lookups and the calls that make a
 * name share one path, which counts the number in the inode table and gives the count back when
 * the answer cannot be delivered. Open files travel as plain descriptors in the handle, while open
 * directories go through a locked table of streams keyed by descriptor.
 */
#include "share_fs/pass_through.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nilfile::share_fs {
namespace {

// The session's user data must be a PassThrough, since the cast is unchecked. Answers given to the
// delay capture this reference, so the object has to outlive them.
PassThrough& fs_of(fuse_req_t request) { return *static_cast<PassThrough*>(fuse_req_userdata(request)); }

// Reads errno, so it must wrap the system call directly: another call in between could change the
// value.
int error_of(int result) { return result < 0 ? errno : 0; }

// The status of the file an O_PATH descriptor holds; a link is not followed.
int status_of(int fd, struct stat& status) {
    // With AT_EMPTY_PATH the empty name means the descriptor itself, so no path is walked again
    // and a rename meanwhile cannot change which file is asked about.
    return error_of(::fstatat(fd, "", &status, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW));
}

// What a name's lookup answers: its number and attributes, or the error.
struct Entry {
    int error = 0;
    // Zeroed, so the number is 0 until a lookup succeeds. Number 0 is never counted in the inode
    // table, and in an answer without error it means the name is missing.
    fuse_entry_param param{};
};

// `name` in the directory `parent`, held as `directory` for the call.
Entry look_up(PassThrough& fs, fuse_ino_t parent, const HeldFile& directory, const char* name) {
    Entry entry;
    // When the directory could not be held its own error is passed on. Trying the call with
    // descriptor -1 would only give EBADF and hide the reason.
    entry.error = directory
                      ? error_of(::fstatat(directory.fd(), name, &entry.param.attr, AT_SYMLINK_NOFOLLOW))
                      : directory.error;
    if (entry.error != 0) return entry;
    // This counts one lookup for the kernel. Each success here must end in an entry the kernel
    // receives or in a forget of 1, or the record would stay in the table.
    entry.param.ino = fs.inodes.remember(parent, name, identity_of(directory.fd(), name, entry.param.attr));
    entry.param.attr_timeout = fs.options.attr_timeout;
    entry.param.entry_timeout = fs.options.entry_timeout;
    return entry;
}

// After a call that made `name` (its result as the call returned it).
Entry made(PassThrough& fs, fuse_ino_t parent, const HeldFile& directory, const char* name, int result) {
    // Callers make the system call while building the arguments, so it has already run, with
    // descriptor -1 when the directory was not held. The directory's error is tested first because
    // errno would then say only EBADF.
    if (!directory) return Entry{directory.error, {}};
    if (result < 0) return Entry{errno, {}};
    // The new name is looked up like an old one, which gives it its number, its attributes and its
    // first count in one step.
    return look_up(fs, parent, directory, name);
}

// Used for lookups and for calls that make a name without opening it. A missing name sent as
// number 0 was not counted, so a failed reply has nothing to give back for it.
void send_entry(PassThrough& fs, fuse_req_t request, const Entry& entry) {
    if (entry.error != 0) {
        fuse_reply_err(request, entry.error);
    } else if (fuse_reply_entry(request, &entry.param) != 0 && entry.param.ino != 0) {
        fs.inodes.forget(entry.param.ino, 1);  // the kernel never learnt the number
    }
}

void send_open(PassThrough& fs, fuse_req_t request, const fuse_file_info& file, int error) {
    if (error != 0) {
        fuse_reply_err(request, error);
    } else if (fuse_reply_open(request, &file) != 0) {
        // No release will come for it.
        fs.faults.released(file.fh);
        ::close(static_cast<int>(file.fh));
    }
}

// Asks the file afresh through its number, so after a setattr the answer shows what the backing
// file system really stored.
void send_attributes(PassThrough& fs, fuse_req_t request, fuse_ino_t ino) {
    struct stat status {};
    const HeldFile held = fs.inodes.hold(ino);
    const int error = held ? status_of(held.fd(), status) : held.error;
    if (error != 0) {
        fuse_reply_err(request, error);
    } else {
        fuse_reply_attr(request, &status, fs.options.attr_timeout);
    }
}

// ---- The operations ----

void init(void* /*fs*/, fuse_conn_info* connection) {
    // Lookups in one directory go at once, as many requests are in flight on a share.
    if ((connection->capable & FUSE_CAP_PARALLEL_DIROPS) != 0) connection->want |= FUSE_CAP_PARALLEL_DIROPS;
    // Every write reaches the backing file as it is made.
    connection->want &= ~FUSE_CAP_WRITEBACK_CACHE;
}

void lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    PassThrough& fs = fs_of(request);
    if (fs.faults.takes_lookup(request, name)) return;
    // The temporary HeldFile lives to the end of this statement, so the directory's descriptor
    // stays open through the lookup and is closed before the answer goes out.
    Entry entry = look_up(fs, parent, fs.inodes.hold(parent), name);
    // With a negative timeout of 0 the ENOENT goes out as an error and is not cached. With 5, say,
    // the error becomes 0, the number stays 0 and the kernel may remember the absence for 5
    // seconds.
    if (entry.error == ENOENT && fs.options.negative_timeout > 0) {
        // A missing name the kernel may remember as missing: number 0.
        entry.error = 0;
        entry.param.entry_timeout = fs.options.negative_timeout;
    }
    // The entry is captured by value, so the answer needs nothing from this function's stack,
    // whenever it is sent.
    fs.delay.answer([&fs, request, entry] { send_entry(fs, request, entry); });
}

void forget(fuse_req_t request, fuse_ino_t ino, std::uint64_t count) {
    fs_of(request).inodes.forget(ino, count);
    // The kernel expects no answer to a forget. This call only frees the request.
    fuse_reply_none(request);
}

void forget_multi(fuse_req_t request, std::size_t count, fuse_forget_data* forgets) {
    PassThrough& fs = fs_of(request);
    // Each item carries its own count, because the kernel may have looked a file up several times
    // before letting it go.
    for (std::size_t i = 0; i < count; ++i) fs.inodes.forget(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(request);
}

// An open file (the kernel names one for regular files only) answers for
// itself, also once its name is gone.
void getattr(fuse_req_t request, fuse_ino_t ino, fuse_file_info* file) {
    PassThrough& fs = fs_of(request);
    if (fs.faults.takes_getattr(request, ino)) return;
    struct stat status {};
    // Without an open file the attributes come through the inode table, which finds the file by
    // its last known name. With one, the descriptor is asked.
    if (file == nullptr) {
        send_attributes(fs, request, ino);
    } else if (::fstat(static_cast<int>(file->fh), &status) != 0) {
        fuse_reply_err(request, errno);
    } else {
        fuse_reply_attr(request, &status, fs.options.attr_timeout);
    }
}

// One time of a setattr: now, as given, or left as it is.
timespec time_to_set(int to_set, int now_flag, int given_flag, const timespec& given) {
    // Tested before the given time, since both flags can be set together and the time passed in is
    // then not the one wanted.
    if ((to_set & now_flag) != 0) return {0, UTIME_NOW};
    if ((to_set & given_flag) != 0) return given;
    // The two times are set by one call, so the one not asked for must be marked. With only
    // FUSE_SET_ATTR_MTIME set, the access time comes out as UTIME_OMIT and the modification time
    // as given.
    return {0, UTIME_OMIT};
}

// The changes of a setattr, in order, each made through the file's path;
// the errno of the first that fails, or 0.
int set_attributes(const HeldFile& held, const struct stat& attributes, int to_set) {
    // The held descriptor is O_PATH, on which fchmod and ftruncate fail with EBADF. The path leads
    // to the same file and can be used by calls that take a name.
    const std::string path = held.descriptor.proc_path();
    if ((to_set & FUSE_SET_ATTR_MODE) != 0 && ::chmod(path.c_str(), attributes.st_mode) != 0) return errno;
    if ((to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) != 0) {
        // An id of -1 tells the kernel to leave that owner or group as it is, so a change of the
        // group alone passes (-1, gid).
        const uid_t uid = (to_set & FUSE_SET_ATTR_UID) != 0 ? attributes.st_uid : static_cast<uid_t>(-1);
        const gid_t gid = (to_set & FUSE_SET_ATTR_GID) != 0 ? attributes.st_gid : static_cast<gid_t>(-1);
        if (::fchownat(held.fd(), "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return errno;
    }
    if ((to_set & FUSE_SET_ATTR_SIZE) != 0 && ::truncate(path.c_str(), attributes.st_size) != 0) return errno;
    // The times come last because truncate sets the modification time itself, and would overwrite
    // a time set before it.
    if ((to_set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME)) != 0) {
        const timespec times[2] = {
            time_to_set(to_set, FUSE_SET_ATTR_ATIME_NOW, FUSE_SET_ATTR_ATIME, attributes.st_atim),
            time_to_set(to_set, FUSE_SET_ATTR_MTIME_NOW, FUSE_SET_ATTR_MTIME, attributes.st_mtim)};
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return errno;
    }
    return 0;
}

// Made through the file's path, open or not: an open directory's handle is
// no descriptor, and the path reaches the same file.
void setattr(fuse_req_t request, fuse_ino_t ino, struct stat* attributes, int to_set,
             fuse_file_info* /*file*/) {
    PassThrough& fs = fs_of(request);
    const HeldFile held = fs.inodes.hold(ino);
    if (!held) {
        fuse_reply_err(request, held.error);
        return;
    }
    // A failure stops at that step, and the changes made before it stay in place.
    if (const int error = set_attributes(held, *attributes, to_set)) {
        fuse_reply_err(request, error);
        return;
    }
    send_attributes(fs, request, ino);
}

void readlink(fuse_req_t request, fuse_ino_t ino) {
    const HeldFile held = fs_of(request).inodes.hold(ino);
    if (!held) {
        fuse_reply_err(request, held.error);
        return;
    }
    // readlinkat adds no terminator. It may fill PATH_MAX bytes, and the extra byte leaves room
    // for the zero written at target[length] even then.
    char target[PATH_MAX + 1];
    // The empty name reads the link that the descriptor itself holds.
    const ssize_t length = ::readlinkat(held.fd(), "", target, PATH_MAX);
    if (length < 0) {
        fuse_reply_err(request, errno);
        return;
    }
    target[length] = '\0';
    fuse_reply_readlink(request, target);
}

void mknod(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode, dev_t device) {
    PassThrough& fs = fs_of(request);
    if (fs.faults.takes_create(request, name)) return;
    // Only regular files are refused: a FIFO, for example, still reaches mknodat. The named create
    // fault comes first, so it wins when both apply.
    if (S_ISREG(mode) && fs.faults.refuses_mknod()) {
        fs.delay.answer([request] { fuse_reply_err(request, EPERM); });
        return;
    }
    const HeldFile directory = fs.inodes.hold(parent);
    const Entry entry = made(fs, parent, directory, name, ::mknodat(directory.fd(), name, mode, device));
    fs.delay.answer([&fs, request, entry] { send_entry(fs, request, entry); });
}

void mkdir(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode) {
    PassThrough& fs = fs_of(request);
    const HeldFile directory = fs.inodes.hold(parent);
    // Answered at once, without the delay, as are symlink and link.
    send_entry(fs, request, made(fs, parent, directory, name, ::mkdirat(directory.fd(), name, mode)));
}

void symlink(fuse_req_t request, const char* target, fuse_ino_t parent, const char* name) {
    PassThrough& fs = fs_of(request);
    const HeldFile directory = fs.inodes.hold(parent);
    send_entry(fs, request, made(fs, parent, directory, name, ::symlinkat(target, directory.fd(), name)));
}

void link(fuse_req_t request, fuse_ino_t ino, fuse_ino_t new_parent, const char* new_name) {
    PassThrough& fs = fs_of(request);
    const HeldFile file = fs.inodes.hold(ino);
    if (!file) {
        fuse_reply_err(request, file.error);
        return;
    }
    const HeldFile directory = fs.inodes.hold(new_parent);
    // Links the held file through its descriptor's path, which AT_SYMLINK_FOLLOW resolves to the
    // file. Naming the descriptor with AT_EMPTY_PATH instead would need a privilege.
    const int result =
        ::linkat(AT_FDCWD, file.descriptor.proc_path().c_str(), directory.fd(), new_name, AT_SYMLINK_FOLLOW);
    // The new name has the identity of the old one, so the lookup counts the same number again and
    // records the new name as the place last seen.
    send_entry(fs, request, made(fs, new_parent, directory, new_name, result));
}

void remove(fuse_req_t request, fuse_ino_t parent, const char* name, int flags) {
    const HeldFile directory = fs_of(request).inodes.hold(parent);
    // The inode table is left alone: the kernel still holds its lookups of the removed file and
    // gives them back later with forget.
    fuse_reply_err(request, directory ? error_of(::unlinkat(directory.fd(), name, flags)) : directory.error);
}

void unlink(fuse_req_t request, fuse_ino_t parent, const char* name) { remove(request, parent, name, 0); }

void rmdir(fuse_req_t request, fuse_ino_t parent, const char* name) {
    remove(request, parent, name, AT_REMOVEDIR);
}

void rename(fuse_req_t request, fuse_ino_t parent, const char* name, fuse_ino_t new_parent,
            const char* new_name, unsigned int flags) {
    PassThrough& fs = fs_of(request);
    const HeldFile from = fs.inodes.hold(parent);
    const HeldFile to = fs.inodes.hold(new_parent);
    if (!from || !to) {
        fuse_reply_err(request, from ? to.error : from.error);
        return;
    }
    // The error is kept here because the status calls below may change errno, and their failure
    // must not turn a rename that was done into a failed one.
    const int error = error_of(::renameat2(from.fd(), name, to.fd(), new_name, flags));
    if (error == 0) {
        // What the kernel knows by number is found where it went.
        struct stat status {};
        if (::fstatat(to.fd(), new_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            fs.inodes.moved(new_parent, new_name, identity_of(to.fd(), new_name, status));
        // An exchange moves two files, so the one now under the old name needs its record changed
        // as well. Otherwise its number would still lead to the name the other file has taken.
        if ((flags & RENAME_EXCHANGE) != 0 && ::fstatat(from.fd(), name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            fs.inodes.moved(parent, name, identity_of(from.fd(), name, status));
    }
    fuse_reply_err(request, error);
}

void open(fuse_req_t request, fuse_ino_t ino, fuse_file_info* file) {
    PassThrough& fs = fs_of(request);
    const HeldFile held = fs.inodes.hold(ino);
    // The fault plan goes by the name of the last lookup, since an open arrives with a number
    // only.
    if (fs.faults.takes(request, held.name)) return;
    // The kernel has made the checks the flags ask for; the descriptor's path
    // is a link to the file itself, which O_NOFOLLOW would refuse.
    const int flags = (file->flags & ~(O_CREAT | O_EXCL | O_NOCTTY | O_NOFOLLOW)) | O_CLOEXEC;
    // Opening the descriptor's path gives a new descriptor with the caller's access mode. A
    // request of O_WRONLY with O_CREAT and O_EXCL becomes O_WRONLY with O_CLOEXEC, as the file
    // exists already.
    const int fd = held ? ::open(held.descriptor.proc_path().c_str(), flags) : -1;
    const int error = !held ? held.error : fd < 0 ? errno : 0;
    fuse_file_info answer = *file;
    // A failed open puts -1 in the handle, but the error is then set and send_open answers without
    // using the handle.
    answer.fh = static_cast<std::uint64_t>(fd);
    // A read the caller waits for in the call itself, which a signal interrupts.
    if (fd >= 0 && fs.faults.opened(answer.fh, held.name)) answer.direct_io = 1;
    fs.delay.answer([&fs, request, answer, error] { send_open(fs, request, answer, error); });
}

void create(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* file) {
    PassThrough& fs = fs_of(request);
    if (fs.faults.takes_create(request, name)) return;
    const HeldFile directory = fs.inodes.hold(parent);
    // O_EXCL and O_TRUNC stay in the flags here, unlike in open, because this call itself decides
    // whether the name is new.
    const int fd = ::openat(directory.fd(), name, file->flags | O_CREAT | O_CLOEXEC, mode);
    const Entry entry = made(fs, parent, directory, name, fd);
    // The file was opened but its lookup failed, so the kernel will get an error and never send a
    // release for this descriptor.
    if (fd >= 0 && entry.error != 0) ::close(fd);
    fuse_file_info answer = *file;
    answer.fh = static_cast<std::uint64_t>(fd);
    // Recorded before the answer goes out, so that the first read or write on the handle already
    // meets its fault.
    if (fd >= 0 && entry.error == 0 && fs.faults.opened(answer.fh, name)) answer.direct_io = 1;
    fs.delay.answer([&fs, request, entry, answer] {
        if (entry.error != 0) {
            fuse_reply_err(request, entry.error);
        } else if (fuse_reply_create(request, &entry.param, &answer) != 0) {
            fs.faults.released(answer.fh);  // no release will come for it
            ::close(static_cast<int>(answer.fh));
            // A create gives out both an open handle and a counted lookup, so an undelivered
            // answer has to take back both.
            fs.inodes.forget(entry.param.ino, 1);
        }
    });
}

void read(fuse_req_t request, fuse_ino_t /*ino*/, std::size_t size, off_t offset, fuse_file_info* file) {
    if (fs_of(request).faults.takes_read(request, file->fh)) return;
    std::vector<char> buffer(size);
    // A short read is answered as it is. At offset 8 of a 10-byte file, a request for 4096 bytes
    // gives 2, and at offset 10 it gives an empty answer, which means the end of the file.
    const ssize_t got = ::pread(static_cast<int>(file->fh), buffer.data(), size, offset);
    if (got < 0) {
        fuse_reply_err(request, errno);
    } else {
        fuse_reply_buf(request, buffer.data(), static_cast<std::size_t>(got));
    }
}

void write(fuse_req_t request, fuse_ino_t /*ino*/, const char* data, std::size_t size, off_t offset,
           fuse_file_info* file) {
    if (fs_of(request).faults.takes_write(request, file->fh)) return;
    const ssize_t written = ::pwrite(static_cast<int>(file->fh), data, size, offset);
    if (written < 0) {
        fuse_reply_err(request, errno);
    } else {
        // The count really written is reported, which may be less than was asked.
        fuse_reply_write(request, static_cast<std::size_t>(written));
    }
}

void flush(fuse_req_t request, fuse_ino_t /*ino*/, fuse_file_info* file) {
    if (fs_of(request).faults.takes_flush(request, file->fh)) return;
    // Writes have already gone to the backing file, so nothing is left to push out. A flush comes
    // for each close of a duplicated descriptor, so the handle must stay open until release.
    fuse_reply_err(request, 0);
}

void release(fuse_req_t request, fuse_ino_t /*ino*/, fuse_file_info* file) {
    // The fault record goes before the descriptor is closed. Once closed, the number can be given
    // to a file opened on another thread, and erasing afterwards would drop that file's record.
    fs_of(request).faults.released(file->fh);
    ::close(static_cast<int>(file->fh));
    fuse_reply_err(request, 0);
}

void fsync(fuse_req_t request, fuse_ino_t /*ino*/, int data_only, fuse_file_info* file) {
    const int fd = static_cast<int>(file->fh);
    // With data_only set, fdatasync may skip metadata that is not needed to read the data back.
    fuse_reply_err(request, error_of(data_only != 0 ? ::fdatasync(fd) : ::fsync(fd)));
}

void opendir(fuse_req_t request, fuse_ino_t ino, fuse_file_info* file) {
    PassThrough& fs = fs_of(request);
    const HeldFile held = fs.inodes.hold(ino);
    DIR* dir = nullptr;
    int error = held.error;
    if (error == 0) {
        const int fd = ::open(held.descriptor.proc_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
        } else if ((dir = ::fdopendir(fd)) == nullptr) {
            error = errno;
            ::close(fd);
        }
    }
    fuse_file_info answer = *file;
    // The stream is in the table before the answer is sent, since a readdir may follow at once.
    // The 0 of a failed open is never used as a handle, because the error is answered instead.
    answer.fh = dir != nullptr ? fs.add_stream(dir) : 0;
    fs.delay.answer([&fs, request, answer, error] {
        if (error != 0) {
            fuse_reply_err(request, error);
        } else if (fuse_reply_open(request, &answer) != 0) {
            fs.remove_stream(answer.fh);  // no releasedir will come for it
        }
    });
}

void readdir(fuse_req_t request, fuse_ino_t /*ino*/, std::size_t size, off_t offset, fuse_file_info* file) {
    PassThrough& fs = fs_of(request);
    if (fs.faults.readdir_fails()) {
        fs.delay.answer([request] { fuse_reply_err(request, EIO); });
        return;
    }
    DirectoryStream& stream = fs.stream(file->fh);
    // Offsets are the d_off values handed out with the entries, not counts or byte positions. A
    // request that continues where the last one stopped needs no seek. After a seek, a pending
    // entry belongs to the old position and must be dropped.
    if (offset != stream.offset) {
        ::seekdir(stream.dir, offset);
        stream.offset = offset;
        stream.pending = nullptr;
    }
    std::vector<char> buffer(size);
    std::size_t used = 0;
    int error = 0;
    for (;;) {
        if (stream.pending == nullptr) {
            // readdir returns null both at the end and on failure, and leaves errno untouched at
            // the end. Clearing it first tells the two apart.
            errno = 0;
            stream.pending = ::readdir(stream.dir);
            if (stream.pending == nullptr) {
                error = errno;
                break;
            }
        }
        const dirent& entry = *stream.pending;
        struct stat status {};
        // Only the inode number and the type bits of the mode go into a plain directory entry, so
        // the file itself is not asked for its status.
        status.st_ino = entry.d_ino;
        status.st_mode = DTTOIF(entry.d_type);
        // fuse_add_direntry returns the space the entry needs and writes nothing when it does not
        // fit. With 4064 of 4096 bytes used, an entry needing 40 is more than the 32 left, so the
        // loop ends with it still pending.
        const std::size_t needed =
            fuse_add_direntry(request, buffer.data() + used, size - used, entry.d_name, &status, entry.d_off);
        if (needed > size - used) break;  // it goes first in the next answer
        used += needed;
        // Moves on only for an entry that was taken. One left pending keeps the offset of the
        // entry before it, so the kernel's next request matches and finds it without a seek.
        stream.offset = entry.d_off;
        stream.pending = nullptr;
    }
    buffer.resize(used);
    fs.delay.answer([request, buffer = std::move(buffer), error] {
        // Entries gathered before an error are sent, and the error is answered only when there are
        // none. An empty buffer without an error tells the kernel that the directory has ended.
        if (buffer.empty() && error != 0) {
            fuse_reply_err(request, error);
        } else {
            fuse_reply_buf(request, buffer.data(), buffer.size());
        }
    });
}

void releasedir(fuse_req_t request, fuse_ino_t /*ino*/, fuse_file_info* file) {
    // The kernel sends this after the last use of the handle, so no readdir still holds a
    // reference to the stream.
    fs_of(request).remove_stream(file->fh);
    fuse_reply_err(request, 0);
}

void fsyncdir(fuse_req_t request, fuse_ino_t /*ino*/, int data_only, fuse_file_info* file) {
    const int fd = ::dirfd(fs_of(request).stream(file->fh).dir);
    fuse_reply_err(request, error_of(data_only != 0 ? ::fdatasync(fd) : ::fsync(fd)));
}

void statfs(fuse_req_t request, fuse_ino_t ino) {
    // The file is held only for its name, which the fault plan needs. The temporary lasts until
    // takes_statfs returns, so the view of the name stays valid.
    if (fs_of(request).faults.takes_statfs(request, fs_of(request).inodes.hold(ino).name)) return;
    struct statvfs space {};
    // The figures are those of the backing root, whichever file was asked about.
    if (::fstatvfs(fs_of(request).inodes.root_fd(), &space) != 0) {
        fuse_reply_err(request, errno);
    } else {
        fuse_reply_statfs(request, &space);
    }
}

// A new operation takes effect only once it is set here. For one left null libfuse gives its own
// default answer.
fuse_lowlevel_ops operations() {
    fuse_lowlevel_ops ops{};
    ops.init = init;
    ops.lookup = lookup;
    ops.forget = forget;
    ops.forget_multi = forget_multi;
    ops.getattr = getattr;
    ops.setattr = setattr;
    ops.readlink = readlink;
    ops.mknod = mknod;
    ops.mkdir = mkdir;
    ops.symlink = symlink;
    ops.link = link;
    ops.unlink = unlink;
    ops.rmdir = rmdir;
    ops.rename = rename;
    ops.open = open;
    ops.create = create;
    ops.read = read;
    ops.write = write;
    ops.flush = flush;
    ops.release = release;
    ops.fsync = fsync;
    ops.opendir = opendir;
    ops.readdir = readdir;
    ops.releasedir = releasedir;
    ops.fsyncdir = fsyncdir;
    ops.statfs = statfs;
    return ops;
}

}  // namespace

std::uint64_t PassThrough::add_stream(DIR* dir) {
    auto stream = std::make_unique<DirectoryStream>();
    stream->dir = dir;
    // The descriptor is a unique key as long as the stream is open, since the system does not hand
    // out its number again before it is closed.
    const auto handle = static_cast<std::uint64_t>(::dirfd(dir));
    const std::lock_guard lock(streams_mutex_);
    streams_[handle] = std::move(stream);
    return handle;
}

// The kernel reads one open directory one call at a time: the stream is
// used outside the lock.
DirectoryStream& PassThrough::stream(std::uint64_t handle) {
    // The lock covers only the search. Each stream is an object of its own on the heap, so the
    // reference stays good while other directories are added or removed, until its own
    // remove_stream. An unknown handle makes at() throw.
    const std::lock_guard lock(streams_mutex_);
    return *streams_.at(handle);
}

void PassThrough::remove_stream(std::uint64_t handle) {
    const std::lock_guard lock(streams_mutex_);
    streams_.erase(handle);
}

const fuse_lowlevel_ops& pass_through_operations() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid for a session's whole life.
    static const fuse_lowlevel_ops ops = operations();
    return ops;
}

}  // namespace nilfile::share_fs
