#pragma once
// A tmpfs of the benchmark's own, mounted on a new directory under the
// scratch directory for the tmpfs case and unmounted when done with. Only
// root may mount one; elsewhere nothing is mounted and unavailable() says why.

#include <filesystem>
#include <string>

namespace nilfile::bench {

class TmpfsMount {
public:
    explicit TmpfsMount(const std::filesystem::path& parent);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& unavailable() const { return unavailable_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string unavailable_;
};

}  // namespace nilfile::bench
