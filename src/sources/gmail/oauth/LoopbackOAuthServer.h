#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/ServiceThread.h"
#include "core/UniqueFd.h"
#include "platform/formats/Url.h"

namespace nudgerly {

// The tiny web server that receives the browser's redirect at the end of the Gmail sign-in. It listens
// on 127.0.0.1 only, at a port the system picks, answers every request with a small page and closes
// the connection, and hands the first callback request that carries the sign-in's state to the one
// waiting caller; callbacks of another state get the "not completed" page and change nothing. The
// first outcome wins: one callback or one error, never both; after either it stops listening, while
// connections already open are still answered.
//
// How long the loopback callback server waits for a connection before giving it up unanswered.
struct LoopbackOAuthServerPatience {
    // Since the connection last sent or took bytes.
    std::chrono::milliseconds idle{10'000};
    // Since it was accepted, for its whole request line: a browser sends it at once.
    std::chrono::milliseconds requestLine{2'000};
    // Since it was accepted, during which a newer connection may not take its place: time for a request
    // the browser sends at once to arrive however busy the machine, so a flood cannot push it out.
    std::chrono::milliseconds unread{500};
};

// One thread of its own polls the listener, the connections and a wake-up descriptor. Connections that
// exhaust its patience are closed unanswered. At most `connectionLimit` are open at once: a new one
// takes the place of the oldest still waiting for its request, so that idle connections of other
// programs cannot lock the browser out. A connection is not dropped before its `unread` patience
// ends, nor before what has arrived on it was read, so that a flood of connections cannot push out the
// browser's: while every place is held so, new connections wait in the backlog. Each round takes at
// most `connectionLimit` of them. Destroying the server closes everything and joins the thread.
class LoopbackOAuthServer {
public:
    static constexpr std::size_t connectionLimit = 16;

    // Binds the listener. `expectedState` is the state the sign-in waits for: only a callback that
    // carries it ends the wait, and only one that also grants access gets the "Gmail connected" page;
    // the waiting caller judges the rest.
    // Throws GmailError::loopbackFailed when no listener can be had. The serving thread comes from
    // `starter`.
    explicit LoopbackOAuthServer(std::string expectedState, LoopbackOAuthServerPatience patience = {},
                                 const ThreadStarter& starter = startThread);
    ~LoopbackOAuthServer();
    LoopbackOAuthServer(const LoopbackOAuthServer&) = delete;
    LoopbackOAuthServer& operator=(const LoopbackOAuthServer&) = delete;

    // Starts serving and returns the redirect address, "http://127.0.0.1:<port>/oauth/callback".
    // Throws the error that already ended the server, if one did, and GmailError::loopbackFailed when
    // no thread can be had to serve, which ends the server.
    std::string start();

    // The address of the first callback request, also when it came before this call. Throws
    // GmailError::loopbackTimedOut when none came within `timeout` (at once when it is not positive),
    // CancelledError when `stop` is requested first, the error that ended the server, and
    // GmailError::loopbackFailed for a second wait or a wait after the callback was handed out.
    Url waitForCallback(std::chrono::milliseconds timeout, std::stop_token stop);

    uint16_t port() const { return port_; }

private:
    struct Connection {
        UniqueFd fd;
        std::string received;
        std::string answer;  // being sent once the request was judged
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point accepted;
        std::chrono::steady_clock::time_point lastActivity;
        bool hasRequestLine = false;
        bool closed = false;
    };

    void serve(const std::stop_token& stop);
    void acceptConnections();
    // When the connection is given up unless it has been answered.
    std::chrono::steady_clock::time_point deadline(const Connection& connection) const;
    // When the oldest connection still waiting for its request may be dropped for a new one; max when
    // every one is being answered.
    std::chrono::steady_clock::time_point nextPlace() const;
    // Reads what has arrived on every connection still reading, then, when every place is still taken,
    // closes the oldest one still waiting for its request if it may be dropped; false when no place was
    // made.
    bool makeRoom();
    // Reads what has arrived on the connection, answering it once its head is whole.
    void readWhatArrived(Connection& connection);
    void readFrom(Connection& connection);
    void answer(Connection& connection, std::string bytes);
    void sendTo(Connection& connection);
    void complete(Url callback);
    void fail(std::exception_ptr error);
    void wake();

    const std::string expectedState_;
    const LoopbackOAuthServerPatience patience_;
    uint16_t port_ = 0;                    // set while the listener is made
    UniqueFd listener_;                    // touched by the serving thread only, once it runs
    UniqueFd wake_;                        // an eventfd: stop, or close the listener
    std::vector<Connection> connections_;  // serving thread only

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<Url> pendingCallback_;
    bool callbackCompleted_ = false;
    bool waiting_ = false;
    std::exception_ptr terminalError_;
    bool closeListener_ = false;
    ServiceThread thread_;  // last: it goes first, before what it uses
};

}  // namespace nudgerly
