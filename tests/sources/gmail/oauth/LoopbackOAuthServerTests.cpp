/*
 * Tests the loopback server that receives the OAuth redirect. start binds a local port and returns
 * the redirect address. The server then serves connections on its own thread: only a well-formed
 * GET of /oauth/callback gets a page, and only one with the expected state and a single code gets
 * the success page. The first callback with the expected state closes the listener and is handed
 * to waitForCallback. Later cases cover timeouts, stop requests, idle and request-line deadlines,
 * the connection limit with eviction of the oldest connection, closing on destruction and a
 * failure to start the serving thread. RawConnection and rawExchange act as a local client that
 * writes raw bytes and reads the whole reply.
 */
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/CancelledError.h"
#include "sources/gmail/oauth/GmailError.h"
#include "sources/gmail/oauth/LoopbackOAuthServer.h"
#include "sources/gmail/oauth/OAuthCallback.h"
#include "support/ConnectionFlood.h"
#include "support/RawConnection.h"
#include "support/ThreadWatch.h"
#include "support/ThreadsCannotStart.h"

namespace nudgerly {
namespace {

using namespace std::chrono_literals;
using test::RawConnection;
using test::rawExchange;

// The state the server is built with; a callback counts only when its state parameter equals this
// exactly.
constexpr const char* state = "expected-state";
// A complete grant carrying code "a" and the expected state, used wherever a test needs the
// callback to succeed.
constexpr const char* grantRequest = "GET /oauth/callback?code=a&state=expected-state HTTP/1.1\r\nHost: x\r\n\r\n";

// The exact reply to anything that is not the callback; Content-Length 9 is the length of "Not
// Found".
const std::string notFound =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 9\r\n"
    "Connection: close\r\n\r\nNot Found";

// Both the success page and the not-completed page come with status 200, so the page is told apart
// by its heading.
bool hasHeading(const std::string& answer, const std::string& heading) {
    return answer.starts_with("HTTP/1.1 200 OK\r\n") && answer.find("<h2>" + heading + "</h2>") != std::string::npos;
}

// The listener closes on the server's own thread, a moment after the outcome is decided.
bool refusesConnectionsSoon(uint16_t port) {
    // Polls every 10 ms for up to 10 s; the RawConnection constructor throwing runtime_error means
    // the port refused the connection.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            RawConnection probe(port);
        } catch (const std::runtime_error&) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Runs the call and returns the kind of the GmailError it throws. When nothing is thrown, the test
// is failed and Kind::google is returned so the caller still has a value to compare.
GmailError::Kind gmailErrorKind(const std::function<void()>& call) {
    try {
        call();
    } catch (const GmailError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no GmailError";
    return GmailError::Kind::google;
}

// Each test gets a server that is already started. `server` is declared before `redirect`, so it
// is built before start() runs in redirect's initializer.
class LoopbackOAuthServerTests : public ::testing::Test {
protected:
    LoopbackOAuthServer server{state};
    std::string redirect = server.start();

    // Waits up to 5 s with an empty stop token, so only a callback or the timeout ends the wait.
    Url waitBriefly() { return server.waitForCallback(5s, {}); }
};

TEST_F(LoopbackOAuthServerTests, RedirectAddressNamesTheChosenPort) {
    // Port 0 is never reported, since start binds an actual port and the redirect address names
    // it.
    EXPECT_NE(server.port(), 0);
    EXPECT_EQ(redirect, "http://127.0.0.1:" + std::to_string(server.port()) + "/oauth/callback");
}

TEST_F(LoopbackOAuthServerTests, AnswersTheCallbackAndHandsItToTheWaiter) {
    // ThreadWatch confirms that the waiter is blocked in waitForCallback before the callback is
    // sent.
    test::ThreadWatch waiter;
    auto waiting = std::async(std::launch::async, [&] {
        waiter.arrive();
        return waitBriefly();
    });
    ASSERT_TRUE(waiter.waitUntilBlocked());  // the callback comes to a caller already waiting
    const std::string answer = rawExchange(server.port(), grantRequest);

    const std::string page =
        "<html><body style='font:16px -apple-system;padding:48px'><h2>Gmail connected</h2><p>You can close this "
        "window and return to Nudgerly.</p></body></html>";
    // The page's length is fixed so that the Content-Length header can be checked as a literal.
    ASSERT_EQ(page.size(), 151u);
    EXPECT_EQ(answer,
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 151\r\n"
              "Connection: close\r\n\r\n" +
                  page);
    // waitForCallback returns the callback's URL, and its query keeps the code and state as sent.
    const auto query = OAuthCallback::queryDictionary(waiting.get());
    EXPECT_EQ(query.at("code"), "a");
    EXPECT_EQ(query.at("state"), "expected-state");
}

TEST_F(LoopbackOAuthServerTests, AcceptsLineFeedHeadsPiecesBlankLinesAndExtraBlanks) {
    // An HTTP/1.0 request whose lines end in a bare LF is still accepted.
    EXPECT_TRUE(hasHeading(rawExchange(server.port(), "GET /oauth/callback?code=a&state=expected-state HTTP/1.0\n\n"),
                           "Gmail connected"));
    EXPECT_EQ(OAuthCallback::queryDictionary(waitBriefly()).at("code"), "a");

    LoopbackOAuthServer pieces{state};
    pieces.start();
    RawConnection connection(pieces.port());
    // The request arrives in five pieces 20 ms apart, split inside the method, path and version,
    // and is put back together before it is judged.
    for (const char* piece :
         {"GE", "T /oauth/call", "back?code=b&state=expected-state HTT", "P/1.1\r\nHost: x\r\n", "\r\n"}) {
        connection.send(piece);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(hasHeading(connection.receiveAll(), "Gmail connected"));
    EXPECT_EQ(OAuthCallback::queryDictionary(pieces.waitForCallback(5s, {})).at("code"), "b");

    LoopbackOAuthServer tolerant{state};
    tolerant.start();
    // Blank lines before the request line, and extra spaces and a tab between its parts, are
    // tolerated.
    EXPECT_TRUE(hasHeading(
        rawExchange(tolerant.port(), "\r\n\r\nGET   /oauth/callback?code=c&state=expected-state \t HTTP/1.1\r\n\r\n"),
        "Gmail connected"));
    EXPECT_EQ(OAuthCallback::queryDictionary(tolerant.waitForCallback(5s, {})).at("code"), "c");
}

TEST_F(LoopbackOAuthServerTests, AnswersEverythingElseNotFoundAndKeepsListening) {
    // Each of these is refused: another path, POST, a trailing slash, a lower-case method, a
    // missing or extra field, a non-HTTP protocol, a byte that is not UTF-8, a dot segment and a
    // head with no request line.
    const std::vector<std::string> requests = {
        "GET /favicon.ico HTTP/1.1\r\n\r\n",
        "POST /oauth/callback?code=a HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
        "GET /oauth/callback/?code=a HTTP/1.1\r\n\r\n",
        "get /oauth/callback?code=a HTTP/1.1\r\n\r\n",
        "GET /oauth/callback?code=a\r\n\r\n",
        "GET /oauth/callback?code=a HTTP/1.1 extra\r\n\r\n",
        "GET /oauth/callback?code=a FTP/1.1\r\n\r\n",
        "GET /oauth/callback?code=\xff HTTP/1.1\r\n\r\n",
        "GET /oauth/./callback HTTP/1.1\r\n\r\n",
        "\r\n\r\n",
    };
    for (const auto& request : requests) {
        EXPECT_EQ(rawExchange(server.port(), request), notFound) << request;
    }
    // A request cut off before its head ends.
    RawConnection truncated(server.port());
    truncated.send("GET /oauth/callback?code=a HTTP/1.1\r\n");
    truncated.finishSending();
    EXPECT_EQ(truncated.receiveAll(), notFound);

    // None of the refused requests ended the server, and a proper grant still completes.
    EXPECT_TRUE(hasHeading(rawExchange(server.port(), grantRequest), "Gmail connected"));
    EXPECT_EQ(OAuthCallback::queryDictionary(waitBriefly()).at("code"), "a");
}

TEST_F(LoopbackOAuthServerTests, AnOversizedHeadIsRefusedWithoutReadingOn) {
    RawConnection connection(server.port());
    // The 24-byte start plus padding makes exactly 32768 bytes with no end of head, which is
    // enough for a refusal without waiting for more.
    ASSERT_TRUE(connection.send("GET /oauth/callback?pad=" + std::string(32768 - 24, 'a')));
    EXPECT_EQ(connection.receiveAll(), notFound);

    // One byte less is still read on, and completes once the head ends.
    RawConnection fits(server.port());
    const std::string start = "GET /oauth/callback?code=a&state=expected-state&pad=";
    const std::string end = " HTTP/1.1\r\n\r\n";
    // Here the whole head, terminator included, is exactly 32768 bytes.
    ASSERT_TRUE(fits.send(start + std::string(32768 - start.size() - end.size(), 'a') + end));
    EXPECT_TRUE(hasHeading(fits.receiveAll(), "Gmail connected"));
}

TEST_F(LoopbackOAuthServerTests, ShowsTheSuccessPageOnlyForAGrantWithTheExpectedState) {
    // An error parameter, a code alongside an error and a repeated code each get the not-completed
    // page.
    const std::vector<std::string> notCompleted = {
        "GET /oauth/callback?error=access_denied&state=expected-state HTTP/1.1\r\n\r\n",
        "GET /oauth/callback?code=a&state=expected-state&error=x HTTP/1.1\r\n\r\n",
        "GET /oauth/callback?code=a&code=b&state=expected-state HTTP/1.1\r\n\r\n",
    };
    for (const auto& request : notCompleted) {
        LoopbackOAuthServer fresh{state};
        fresh.start();
        EXPECT_TRUE(hasHeading(rawExchange(fresh.port(), request), "Gmail authorization was not completed")) << request;
        // Still the callback: the sign-in judges it.
        EXPECT_NO_THROW(fresh.waitForCallback(5s, {}));
    }
}

TEST_F(LoopbackOAuthServerTests, CallbacksOfAnotherStateGetTheNotCompletedPageAndChangeNothing) {
    // A wrong state, the state in other letter case, no state, a repeated state and an empty query
    // each get the not-completed page. None of them is handed to the waiter, so the proper grant
    // afterwards still wins.
    for (const std::string query : {"?code=planted&state=other", "?error=access_denied&state=Expected-state",
                                    "?code=planted", "?state=other&state=expected-state&code=planted", ""}) {
        EXPECT_TRUE(hasHeading(rawExchange(server.port(), "GET /oauth/callback" + query + " HTTP/1.1\r\n\r\n"),
                               "Gmail authorization was not completed"))
            << query;
    }
    EXPECT_TRUE(hasHeading(rawExchange(server.port(), grantRequest), "Gmail connected"));
    EXPECT_EQ(OAuthCallback::queryDictionary(waitBriefly()).at("code"), "a");
}

TEST_F(LoopbackOAuthServerTests, AnEarlyCallbackIsReturnedAtOnceAndOnlyTheFirstCounts) {
    // Connections are taken in the order they came, so this one is the server's before the callback
    // that closes the listener.
    RawConnection openEarly(server.port());
    ASSERT_TRUE(hasHeading(rawExchange(server.port(), grantRequest), "Gmail connected"));

    // A connection opened before the first callback is still answered, without changing the result.
    openEarly.send("GET /oauth/callback?code=second&state=expected-state HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(hasHeading(openEarly.receiveAll(), "Gmail connected"));
    // The listener is gone.
    EXPECT_TRUE(refusesConnectionsSoon(server.port()));

    // The result is already held, so even a zero wait returns it.
    EXPECT_EQ(OAuthCallback::queryDictionary(server.waitForCallback(0ms, {})).at("code"), "a");
    // The callback is handed over once; a second wait fails as loopbackFailed.
    EXPECT_EQ(gmailErrorKind([&] { server.waitForCallback(5s, {}); }), GmailError::Kind::loopbackFailed);
}

TEST_F(LoopbackOAuthServerTests, TimesOutAndThenStaysFailed) {
    // After one timeout the server stays in the timed-out state, so later waits and a new start
    // report it too, and the listener is closed.
    EXPECT_EQ(gmailErrorKind([&] { server.waitForCallback(0ms, {}); }), GmailError::Kind::loopbackTimedOut);
    EXPECT_EQ(gmailErrorKind([&] { server.waitForCallback(5s, {}); }), GmailError::Kind::loopbackTimedOut);
    EXPECT_EQ(gmailErrorKind([&] { server.start(); }), GmailError::Kind::loopbackTimedOut);
    EXPECT_TRUE(refusesConnectionsSoon(server.port()));

    LoopbackOAuthServer negative{state};
    negative.start();
    const auto before = std::chrono::steady_clock::now();
    // A negative timeout counts as already expired and returns at once.
    EXPECT_EQ(gmailErrorKind([&] { negative.waitForCallback(-5s, {}); }), GmailError::Kind::loopbackTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

TEST_F(LoopbackOAuthServerTests, AStopEndsTheWaitAtOnce) {
    std::stop_source stop;
    test::ThreadWatch waiter;
    auto waiting = std::async(std::launch::async, [&] {
        waiter.arrive();
        server.waitForCallback(300s, stop.get_token());
    });
    ASSERT_TRUE(waiter.waitUntilBlocked());
    const auto before = std::chrono::steady_clock::now();
    // A stop request ends the blocked wait with CancelledError well within a second, rather than
    // after the 300 s timeout.
    stop.request_stop();
    EXPECT_THROW(waiting.get(), CancelledError);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    // A callback after the stop changes nothing.
    EXPECT_TRUE(refusesConnectionsSoon(server.port()));
}

TEST(LoopbackOAuthServerConnections, IdleConnectionsAreClosedUnanswered) {
    // With a 200 ms idle limit, both a silent connection and one stuck mid-request are closed
    // without a reply.
    LoopbackOAuthServer server{state, {.idle = 200ms}};
    server.start();
    RawConnection silent(server.port());
    RawConnection halfway(server.port());
    halfway.send("GET /oauth/callback?code=a");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(silent.closedWithin(3s));
    EXPECT_EQ(halfway.receiveAll(3s), "");
    // 150 ms rather than 200 ms leaves room for timer slack.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms);
    // The server itself goes on.
    EXPECT_TRUE(hasHeading(rawExchange(server.port(), grantRequest), "Gmail connected"));
}

TEST(LoopbackOAuthServerConnections, ARequestLineMustComeSoonEvenWhileBytesTrickle) {
    const auto before = std::chrono::steady_clock::now();
    // A 300 ms limit on the request line holds even while single bytes keep arriving.
    LoopbackOAuthServer server{state, {.requestLine = 300ms}};
    server.start();
    RawConnection trickling(server.port());
    RawConnection lined(server.port());
    lined.send("GET /oauth/callback?code=a&state=expected-state HTTP/1.1\r\n");
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - before < 3s) {
        // The loop ends when a send fails or the connection closes, or after 3 s.
        closed = !trickling.send("G") || trickling.closedWithin(50ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
    // A request line in time leaves the rest of the head to the idle limit.
    lined.send("Host: x\r\n\r\n");
    EXPECT_TRUE(hasHeading(lined.receiveAll(), "Gmail connected"));
}

// Another local program holds ten connections to the port: silent ones, ones stuck in their request
// line and ones stuck after it.
std::vector<std::unique_ptr<RawConnection>> holdTenConnections(uint16_t port) {
    // Indices 0, 3, 6 and 9 send nothing, 1, 4 and 7 stop inside the request line, and 2, 5 and 8
    // send a full request line but no blank line to end the head.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int index = 0; index < 10; ++index) {
        held.push_back(std::make_unique<RawConnection>(port));
        if (index % 3 == 1) {
            held.back()->send("GET /oauth/callback?code=");
        } else if (index % 3 == 2) {
            held.back()->send("GET /oauth/callback?code=a&state=expected-state HTTP/1.1\r\nHost: x\r\n");
        }
    }
    return held;
}

TEST(LoopbackOAuthServerConnections, TheCallbackCompletesWhileTenConnectionsAreHeld) {
    // The check is repeated 20 times on fresh servers to catch an ordering that fails only now and
    // then.
    for (int attempt = 0; attempt < 20; ++attempt) {
        LoopbackOAuthServer server{state};
        server.start();
        const auto held = holdTenConnections(server.port());
        EXPECT_TRUE(hasHeading(rawExchange(server.port(), grantRequest), "Gmail connected")) << attempt;
        EXPECT_EQ(OAuthCallback::queryDictionary(server.waitForCallback(5s, {})).at("code"), "a") << attempt;
    }
}

TEST(LoopbackOAuthServerConnections, HeldConnectionsAreClosedUnansweredOnTheirOwnDeadlines) {
    const auto before = std::chrono::steady_clock::now();
    // Different idle and request-line limits show which deadline closes which connection.
    LoopbackOAuthServer server{state, {.idle = 2s, .requestLine = 200ms}};
    server.start();
    const auto held = holdTenConnections(server.port());
    EXPECT_TRUE(hasHeading(rawExchange(server.port(), grantRequest), "Gmail connected"));
    // The callback has closed the listener, but the held connections stay open until their own
    // deadlines.
    server.waitForCallback(5s, {});
    // Without a whole request line, the request line's patience ends them...
    for (int index = 0; index < 10; ++index) {
        if (index % 3 != 2) {
            EXPECT_EQ(held[index]->receiveAll(5s), "") << index;
        }
    }
    EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
    // ...while those with one are left to the idle patience.
    for (int index = 2; index < 10; index += 3) {
        // At this point the 200 ms deadline has passed but the 2 s idle one has not, so indices 2,
        // 5 and 8 are still open.
        EXPECT_FALSE(held[index]->closedWithin(0ms)) << index;
    }
    for (int index = 2; index < 10; index += 3) {
        EXPECT_EQ(held[index]->receiveAll(5s), "") << index;
    }
    EXPECT_GE(std::chrono::steady_clock::now() - before, 2s);
}

TEST(LoopbackOAuthServerConnections, ANewConnectionTakesThePlaceOfTheOldestIdleOne) {
    // The 10 s request-line limit keeps the idle connections from expiring during the test, so
    // only eviction can close one.
    LoopbackOAuthServer server{state, {.requestLine = 10s}};
    server.start();
    std::vector<std::unique_ptr<RawConnection>> idle;
    // Opening connectionLimit silent connections fills every place.
    for (std::size_t index = 0; index < LoopbackOAuthServer::connectionLimit; ++index) {
        idle.push_back(std::make_unique<RawConnection>(server.port()));
    }
    EXPECT_TRUE(hasHeading(rawExchange(server.port(), grantRequest), "Gmail connected"));
    // The grant's connection pushes out the first one opened.
    EXPECT_TRUE(idle.front()->closedWithin(2s));
    // The others keep their places.
    idle.back()->send("GET /x HTTP/1.1\r\n\r\n");
    // The newest of the earlier connections keeps its place and is still answered.
    EXPECT_EQ(idle.back()->receiveAll(), notFound);
}

TEST(LoopbackOAuthServerConnections, GoingAwayClosesEveryConnection) {
    auto server = std::make_unique<LoopbackOAuthServer>(state);
    server->start();
    RawConnection open(server->port());
    // A later connection answered means this one was taken too, rather than left waiting in the backlog.
    EXPECT_EQ(rawExchange(server->port(), "GET /x HTTP/1.1\r\n\r\n"), notFound);
    const uint16_t port = server->port();
    // Destroying the server closes its open connections and the listener.
    server.reset();
    EXPECT_TRUE(open.closedWithin(1s));
    EXPECT_TRUE(refusesConnectionsSoon(port));
}

TEST(LoopbackOAuthServerConnections, NoThreadToServeFailsTheSignInAtOnce) {
    {
        LoopbackOAuthServer server{state};
        // ThreadsCannotStart makes thread creation fail for as long as it exists, and start
        // reports loopbackFailed instead of leaving the sign-in waiting.
        const test::ThreadsCannotStart noThreads;
        EXPECT_EQ(gmailErrorKind([&] { server.start(); }), GmailError::Kind::loopbackFailed);
    }
    // A thread starter that throws bad_alloc is handled the same way.
    const ThreadStarter noMemory = [](ThreadBody) -> std::jthread { throw std::bad_alloc(); };
    LoopbackOAuthServer server{state, {}, noMemory};
    EXPECT_EQ(gmailErrorKind([&] { server.start(); }), GmailError::Kind::loopbackFailed);
    // The server is over: a wait ends at once, and so does a second start.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(gmailErrorKind([&] { server.waitForCallback(300s, {}); }), GmailError::Kind::loopbackFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_EQ(gmailErrorKind([&] { server.start(); }), GmailError::Kind::loopbackFailed);
}

// One round in the suite; the stress run (stress.loopback_flood) asks for more through
// NUDGERLY_FLOOD_ROUNDS.
int floodRounds() {
    // atoi gives 0 for text that is not a number, and max with 1 ensures at least one round.
    const char* rounds = std::getenv("NUDGERLY_FLOOD_ROUNDS");
    return rounds != nullptr ? std::max(1, std::atoi(rounds)) : 1;
}

TEST(LoopbackOAuthServerFlood, TheCallbackCompletesWhileLocalConnectionsFloodThePort) {
    const int rounds = floodRounds();
    int completed = 0;
    for (int round = 0; round < rounds; ++round) {
        LoopbackOAuthServer server{state};
        server.start();
        // The flood keeps opening local connections to the port for as long as it exists.
        const test::ConnectionFlood flood(server.port());
        // Every place is taken, and new connections keep coming to push the oldest out.
        flood.waitUntilOpened(8 * LoopbackOAuthServer::connectionLimit);
        if (hasHeading(rawExchange(server.port(), grantRequest), "Gmail connected")) {
            ++completed;
            EXPECT_EQ(OAuthCallback::queryDictionary(server.waitForCallback(5s, {})).at("code"), "a") << round;
        }
    }
    // Every round must complete; a round whose grant was pushed out before it was answered leaves
    // the count short.
    EXPECT_EQ(completed, rounds);
}

}  // namespace
}  // namespace nudgerly
