// A folder that stops answering, as a network share gone away does: a FUSE file system mounted on the
// folder named, whose server never reads a request. Every look into the folder waits until the mount
// goes, and a process waiting there can still be killed. Prints "mounted" once it is in place, then
// stays until its input closes or it is asked to end, and takes the mount away, which fails every
// waiting request. Exits 77 (a skipped test) when this machine cannot mount FUSE file systems.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int cannotMount = 77;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: hanging-mount FOLDER\n", stderr);
        return 2;
    }
    const char* folder = argv[1];
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        std::fprintf(stderr, "hanging-mount: /dev/fuse: %s\n", std::strerror(errno));
        return cannotMount;
    }
    const std::string options = "fd=" + std::to_string(device) +
                                ",rootmode=40000,user_id=" + std::to_string(::getuid()) +
                                ",group_id=" + std::to_string(::getgid());
    if (::mount("nudgerly-hang", folder, "fuse.nudgerly-hang", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        std::fprintf(stderr, "hanging-mount: mount %s: %s\n", folder, std::strerror(errno));
        return cannotMount;
    }
    std::puts("mounted");
    std::fflush(stdout);
    // Ends on a signal as when the input closes; the signal only wakes the read.
    struct sigaction wake {};
    wake.sa_handler = [](int) {};
    ::sigaction(SIGTERM, &wake, nullptr);
    ::sigaction(SIGINT, &wake, nullptr);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    ::umount2(folder, MNT_DETACH);
    ::close(device);  // fails the requests still waiting
    return 0;
}
