#pragma once
// The share server's command line: where the backing directory is, where to
// mount it, how slow each round trip is, how long the kernel may cache what
// it learns, and which calls fail on purpose.

#include <chrono>
#include <string>
#include <vector>

namespace nilfile::share_fs {

struct ServerOptions {
    std::string backing;      // the directory whose files the mount shows
    std::string mount_point;  // where they are shown
    // Added to every lookup, open, create, mknod, opendir and readdir: a
    // share's round trip. Reads, writes and getattr of an open file go at once.
    std::chrono::microseconds delay{0};
    // How long the kernel may trust a name, a missing name and a file's
    // attributes. 0: it asks again every time, so that a file made in the
    // backing directory behind the mount is seen at once, as on a share that
    // another host writes to.
    double entry_timeout = 0;
    double negative_timeout = 0;
    double attr_timeout = 0;
    // Faults, by the last component of the path as the backing directory spells it.
    std::vector<std::string> eintr;  // every lookup and open of the name answers EINTR
    std::vector<std::string> hang;   // a lookup or open of the name never answers on its own
    bool eio_readdir = false;        // every directory read fails with EIO
    // Every Nth getattr of a file other than the root answers EINTR (1: every one; 0: none).
    unsigned eintr_getattr_every = 0;
    std::vector<std::string> eio_statfs;   // a statfs of the directory fails with EIO
    std::vector<std::string> hang_statfs;  // a statfs of the directory never answers on its own
    std::vector<std::string> eio_read;     // every read of the file fails with EIO
    std::vector<std::string> hang_read;    // a read of the file never answers on its own
    std::vector<std::string> hang_write;   // a write of the file is held past every signal
    bool eperm_mknod = false;              // a mknod of a regular file is refused with EPERM
    // A create or mknod of the name is refused with EACCES, before the server
    // looks whether it exists (as a server that checks permission first).
    std::vector<std::string> eacces_create;
    std::vector<std::string> eio_flush;  // the close of the file (its flush) fails with EIO
    bool allow_other = false;            // users other than the one who mounted it may use it
    unsigned threads = 64;               // most requests handled at once
};

inline constexpr const char* server_usage =
    "usage: nilfile_share_fs [OPTION]... BACKING MOUNTPOINT\n"
    "Shows BACKING at MOUNTPOINT through FUSE, as a network share would: in the foreground,\n"
    "until SIGTERM or SIGINT, which unmount it.\n"
    "  --delay-ms N           add N ms to each lookup, open, create, mknod and directory read\n"
    "  --delay-us N           the same in microseconds\n"
    "  --entry-timeout S      seconds the kernel may cache a name (default 0)\n"
    "  --negative-timeout S   seconds the kernel may cache a missing name (default 0)\n"
    "  --attr-timeout S       seconds the kernel may cache attributes (default 0)\n"
    "  --eintr NAME           every lookup and open of NAME answers EINTR\n"
    "  --hang NAME            a lookup or open of NAME never answers; when the caller is\n"
    "                         interrupted by a signal it answers EINTR\n"
    "  --eio-readdir          every directory read fails with EIO\n"
    "  --eintr-getattr-every N  every Nth getattr of a file other than the root answers EINTR\n"
    "  --eio-statfs NAME      a statfs of the directory NAME fails with EIO\n"
    "  --hang-statfs NAME     a statfs of the directory NAME never answers; when the caller\n"
    "                         is interrupted by a signal it answers EINTR\n"
    "  --eio-read NAME        every read of the file NAME fails with EIO\n"
    "  --hang-read NAME       a read of the file NAME never answers; when the caller is\n"
    "                         interrupted by a signal it answers EINTR\n"
    "  --hang-write NAME      a write of the file NAME never answers, an interrupt neither:\n"
    "                         the writer waits until the server stops (then EIO)\n"
    "  --eperm-mknod          a mknod of a regular file is refused with EPERM, as by file\n"
    "                         systems that make regular files only by an open\n"
    "  --eacces-create NAME   a create or mknod of NAME is refused with EACCES, whether or\n"
    "                         not it exists, as by a server that checks permission first\n"
    "  --eio-flush NAME       the close of the file NAME (its flush) fails with EIO\n"
    "  --allow-other          other users than the one who mounted it may use it\n"
    "  --threads N            requests handled at once (default 64)\n"
    "A fault that strikes a name for the first time is reported on standard output\n"
    "(\"eintr NAME\", \"hang NAME\", \"hang-statfs NAME\", \"eintr-getattr\" and so on:\n"
    "the option's name and the name it struck).\n";

// Throws std::invalid_argument with what is wrong.
ServerOptions parse_server_options(int argc, const char* const* argv);

}  // namespace nilfile::share_fs
