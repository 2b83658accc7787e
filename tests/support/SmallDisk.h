#pragma once

#include <cstddef>
#include <filesystem>

#include "files/TempDir.h"

namespace nudgerly::test {

// A tmpfs of a few pages mounted on a folder of the test's, which the test fills up to make writes in
// it fail as on a full disk (ENOSPC). Mounting needs the right to mount (root): `mounted()` says
// whether it was given. Unmounted on destruction.
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes = 256 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return folder_.path(); }

    // Takes every free byte with a file of its own.
    void fill();
    // Gives the bytes back.
    void release();

private:
    TempDir folder_;
    bool mounted_ = false;
};

}  // namespace nudgerly::test
