// What a pass is held against, and the starter of every timed program. The names (one a line) are read
// before the clock starts; both loops print "created N skipped N seconds S".
//
//   nilfile_floor NAMES          the floor: per name only the calls the job cannot do without. An existing
//       name costs an open for reading (O_NOATIME, as a careful program leaves the access time alone; without
//       it on EPERM, when the file is not the caller's), one 128-byte read and a close; a missing one a
//       failed open, an exclusive create and a close.
//   nilfile_floor --mknod NAMES  one mknodat per name and nothing else: what a name costs the file system.
//   nilfile_floor --run REPORT DIR COMMAND...  runs COMMAND in DIR and writes its exit status, user and
//       system seconds and peak RSS in KiB to REPORT. A forked child's peak starts from its parent's size:
//       the programs are forked from this small static program, not from the benchmark.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// 1 when the name was created, 0 when it was there, -1 on an error.
int floor_step(const char* name) {
    int fd = ::open(name, O_RDONLY | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::open(name, O_RDONLY);
    char record[128];
    if (fd >= 0) {
        const bool read = ::read(fd, record, sizeof record) >= 0;
        return ::close(fd) == 0 && read ? 0 : -1;
    }
    if (errno != ENOENT) return -1;
    fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    return fd >= 0 && ::close(fd) == 0 ? 1 : -1;
}

int mknod_step(const char* name) { return ::mknodat(AT_FDCWD, name, S_IFREG | 0666, 0) == 0 ? 1 : -1; }

int run(const char* report, const char* directory, char** command) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(directory) == 0) ::execvp(command[0], command);
        std::fprintf(stderr, "cannot run %s in %s: %s\n", command[0], directory, std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return 1;
    std::FILE* out = std::fopen(report, "w");
    if (out == nullptr) return 1;
    const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    std::fprintf(out, "%d %.6f %.6f %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                 seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss);
    return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--run") == 0) return run(argv[2], argv[3], argv + 4);
    const bool mknod = argc == 3 && std::strcmp(argv[1], "--mknod") == 0;
    if (argc != 2 && !mknod) {
        std::fprintf(stderr, "usage: %s [--mknod] NAMES | --run REPORT DIR COMMAND...\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[argc - 1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<const char*> names;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        text[end] = '\0';
        names.push_back(text.data() + start);
    }
    std::size_t counts[2] = {0, 0};  // skipped, created
    const auto started = std::chrono::steady_clock::now();
    for (const char* name : names) {
        const int made = mknod ? mknod_step(name) : floor_step(name);
        if (made < 0) return 1;
        ++counts[made];
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("created %zu skipped %zu seconds %.9f\n", counts[1], counts[0], took.count());
    return 0;
}
