// A network share for the tests and the benchmark: a FUSE file system that
// passes every call through to a backing directory, with a share's round
// trip added to the calls that pay one, no caching in the kernel (so a file
// that someone makes in the backing directory is seen through the mount at
// once, and never reported by inotify on it), and faults on purpose. See
// server_options.hpp for the command line.

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "share_fs/fault_plan.hpp"
#include "share_fs/init_reply.hpp"
#include "share_fs/pass_through.hpp"
#include "share_fs/reply_delay.hpp"
#include "share_fs/server_options.hpp"

namespace {

using namespace nilfile::share_fs;

// Exit statuses: the mount refused (FUSE cannot be used here) is told apart from a usage error.
constexpr int status_usage = 2;
constexpr int status_no_mount = 3;

int serve(const ServerOptions& options) {
    // The kernel has already taken the caller's umask off every mode it sends.
    ::umask(0);
    const int root = ::open(options.backing.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        std::fprintf(stderr, "nilfile_share_fs: %s: %s\n", options.backing.c_str(), std::strerror(errno));
        return status_usage;
    }
    ReplyDelay delay(options.delay);
    FaultPlan faults(options, delay);
    PassThrough fs(options, root, delay, faults);

    std::string mount_options = "default_permissions,fsname=nilfile_share,subtype=nilfile_share";
    if (options.allow_other) mount_options += ",allow_other";
    std::vector<std::string> words = {"nilfile_share_fs", "-o", mount_options};
    std::vector<char*> argv;
    argv.reserve(words.size());
    for (std::string& word : words) argv.push_back(word.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    fuse_session* session =
        fuse_session_new(&args, &pass_through_operations(), sizeof(fuse_lowlevel_ops), &fs);
    fuse_opt_free_args(&args);
    if (session == nullptr) return 1;
    if (fuse_set_signal_handlers(session) != 0) {
        fuse_session_destroy(session);
        return 1;
    }
    int status = status_no_mount;
    if (fuse_session_mount(session, options.mount_point.c_str()) == 0) {
        status = 1;
        if (allow_parallel_lookups(session) == 0) {
            fuse_loop_config* config = fuse_loop_cfg_create();
            fuse_loop_cfg_set_max_threads(config, options.threads);
            // Ends when stopped by a signal or unmounted from outside; negative on a failure.
            const int loop = fuse_session_loop_mt(session, config);
            fuse_loop_cfg_destroy(config);
            faults.release_all();
            delay.stop();
            status = loop >= 0 ? 0 : 1;
        }
        fuse_session_unmount(session);
    }
    fuse_remove_signal_handlers(session);
    fuse_session_destroy(session);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return serve(parse_server_options(argc, argv));
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "nilfile_share_fs: %s\n%s", e.what(), server_usage);
        return status_usage;
    }
}
