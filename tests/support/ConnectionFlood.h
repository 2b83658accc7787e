#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace nudgerly::test {

// Another local program flooding a port of 127.0.0.1: threads that open connection after connection
// without waiting for them, say nothing on them, and reset the oldest once each holds `held`. Stopped
// and joined on destruction.
class ConnectionFlood {
public:
    ConnectionFlood(uint16_t port, std::size_t threads = 4, std::size_t held = 16);
    ~ConnectionFlood();
    ConnectionFlood(const ConnectionFlood&) = delete;
    ConnectionFlood& operator=(const ConnectionFlood&) = delete;

    // Returns once the threads together have opened `count` connections.
    void waitUntilOpened(std::size_t count) const;

private:
    void flood(const std::stop_token& stop) const;

    const uint16_t port_;
    const std::size_t held_;
    mutable std::atomic<std::size_t> opened_{0};
    std::vector<std::jthread> threads_;
};

}  // namespace nudgerly::test
