/*
 * Keeps a loopback port busy from several threads, each opening non-blocking connections in a loop
 * until asked to stop. Each thread keeps its newest connections in a queue of its own. One shared
 * atomic counter is bumped per attempt, which lets a test wait for a given number.
 */
#include "support/ConnectionFlood.h"

#include <deque>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "core/UniqueFd.h"

namespace nudgerly::test {

ConnectionFlood::ConnectionFlood(uint16_t port, std::size_t threads, std::size_t held) : port_(port), held_(held) {
    for (std::size_t index = 0; index < threads; ++index) {
        threads_.emplace_back([this](const std::stop_token& stop) { flood(stop); });
    }
}

// This only asks the threads to stop. Each jthread then joins when threads_ is destroyed, which is
// the first member to go because it is declared last.
ConnectionFlood::~ConnectionFlood() {
    for (auto& thread : threads_) {
        thread.request_stop();
    }
}

void ConnectionFlood::waitUntilOpened(std::size_t count) const {
    // wait returns once opened_ differs from seen, so the loop reloads the counter and checks
    // again.
    for (std::size_t seen = opened_.load(); seen < count; seen = opened_.load()) {
        opened_.wait(seen);
    }
}

void ConnectionFlood::flood(const std::stop_token& stop) const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    // Reset rather than closed, so that no port waits out TIME_WAIT and the browser always finds one.
    const linger reset{.l_onoff = 1, .l_linger = 0};
    std::deque<UniqueFd> open;
    while (!stop.stop_requested()) {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd) {
            continue;
        }
        ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);  // in progress
        open.push_back(std::move(fd));
        // With held_ at 16, the 17th push drops the oldest connection, so each thread keeps at
        // most 16.
        if (open.size() > held_) {
            open.pop_front();
        }
        // Counts attempts, whether or not the connection was ever accepted.
        opened_.fetch_add(1);
        opened_.notify_all();
    }
}

}  // namespace nudgerly::test
