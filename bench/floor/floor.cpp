// The system-call floor of one pass: for every name, exactly the calls the job
// cannot do without, and nothing else: no screen, no listing to parse, no
// lookup without regard to case. An existing name costs an open for reading,
// one read of a 128-byte record and a close; a missing one a failed open, an
// exclusive create and a close. The open asks not to touch the file's access
// time (O_NOATIME, allowed to the file's owner; refused with EPERM otherwise,
// and then made without), as a careful program does: otherwise every skip
// pass would pay for writing back the access time of every file it reads.
//
// Usage: nilfile_floor NAMES   (one name a line, read before the clock starts)
// Prints: created N skipped N seconds S

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<const char*> split_lines(std::string& text) {
    std::vector<const char*> names;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        text[i] = '\0';
        names.push_back(text.data() + start);
        start = i + 1;
    }
    return names;
}

// The exact name opened for reading, its access time left alone where the kernel allows it.
int open_for_reading(const char* name) {
    const int fd = ::open(name, O_RDONLY | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
    return ::open(name, O_RDONLY);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s NAMES\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream whole;
    whole << in.rdbuf();
    std::string text = whole.str();
    const std::vector<const char*> names = split_lines(text);

    std::size_t created = 0;
    std::size_t skipped = 0;
    char record[128];
    const auto started = std::chrono::steady_clock::now();
    for (const char* name : names) {
        int fd = open_for_reading(name);
        if (fd >= 0) {
            if (::read(fd, record, sizeof record) < 0) return 1;
            ++skipped;
        } else {
            if (errno != ENOENT) return 1;
            fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd < 0) return 1;
            ++created;
        }
        ::close(fd);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("created %zu skipped %zu seconds %.9f\n", created, skipped, took.count());
    return 0;
}
