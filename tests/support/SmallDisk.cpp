/*
 * Mounts a size-capped tmpfs over the object's temporary folder, then lets a test exhaust it with
 * one filler file and free the space again by deleting that file.
 */
#include "support/SmallDisk.h"

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "core/UniqueFd.h"

namespace nudgerly::test {

SmallDisk::SmallDisk(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    // A failed mount, as without the right to mount, just leaves mounted_ false.
    mounted_ = ::mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // Only a mount this object made is undone; MNT_DETACH detaches it even while files inside are
    // still open.
    if (mounted_) {
        ::umount2(path().c_str(), MNT_DETACH);
    }
}

void SmallDisk::fill() {
    const UniqueFd filler(::open((path() / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    const std::vector<char> block(4096, 'x');
    for (;;) {
        const ssize_t written = ::write(filler.get(), block.data(), block.size());
        // A write cut short by a signal is retried rather than taken as a full disk.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Short positive writes keep the loop going; it ends on the first error or zero-byte
        // write.
        if (written <= 0) {
            return;  // ENOSPC: full
        }
    }
}

void SmallDisk::release() {
    ::unlink((path() / "filler").c_str());
}

}  // namespace nudgerly::test
