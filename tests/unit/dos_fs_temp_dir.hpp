#pragma once
// A scratch directory under /tmp for the DOS file system tests, made and
// inspected with plain POSIX calls behind the layer's back, removed at the end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nilfile::host::testing_support {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/nilfile-dosfs-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made != nullptr) path_ = made;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string at(const std::string& relative) const { return path_ + "/" + relative; }

    void write(const std::string& relative, const std::string& content) const {
        std::ofstream(at(relative), std::ios::binary) << content;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(at(relative), std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    void make_dir(const std::string& relative) const { ::mkdir(at(relative).c_str(), 0777); }
    void make_link(const std::string& target, const std::string& relative) const {
        [[maybe_unused]] const int rc = ::symlink(target.c_str(), at(relative).c_str());
    }
    void make_fifo(const std::string& relative) const { ::mkfifo(at(relative).c_str(), 0666); }
    bool exists(const std::string& relative) const {
        struct stat st;
        return ::lstat(at(relative).c_str(), &st) == 0;
    }
    std::vector<std::string> entries(const std::string& relative = ".") const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(at(relative)))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

}  // namespace nilfile::host::testing_support
