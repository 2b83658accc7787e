#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <semaphore>
#include <thread>

#include <gtest/gtest.h>

#include "core/CancelledError.h"
#include "core/JsonCoding.h"
#include "services/FeedbackClient.h"
#include "services/ServiceRequest.h"
#include "support/ServiceStandIn.h"

namespace nudgerly {
namespace {

using namespace std::chrono_literals;
using test::keysOf;
using test::LoopbackHttpServer;
using test::ResponseWriter;
using test::TestHttpRequest;

const std::string genericRefusal = "The feedback service returned an error.";

FeedbackSubmission report() {
    return {.clientReportID = "0b6e4c1a-6f1e-4c57-9d8e-3f1f2a7c9b10",
            .category = FeedbackCategory::bug,
            .area = FeedbackArea::gmail,
            .summary = "Sync stops",
            .details = "Sync stops after a minute",
            .privacyConfirmed = true,
            .channel = "linux_app"};
}

FeedbackClient clientFor(const std::string& endpoint) {
    return FeedbackClient(test::infoPostingTo("NudgerlyFeedbackEndpoint", endpoint),
                          std::make_shared<CurlHttpClient>());
}

// A feedback service on loopback that accepts every report until told otherwise.
class FeedbackClientTest : public ::testing::Test {
protected:
    test::ServiceStandIn service{[](const TestHttpRequest&, ResponseWriter& w) {
        w.respond(201, R"({"id":"abcdef1234567890","status":"received"})");
    }};
    LoopbackHttpServer& server = service.server;
    FeedbackClient client = clientFor(service.url("/api/feedback"));

    FeedbackReceipt submit() { return client.submit(report(), {}); }

    // The error a submission ends with, after answering it with `status` and `body`.
    FeedbackClientError failureFor(int status, std::string body,
                                   std::vector<std::pair<std::string, std::string>> headers = {}) {
        service.answerWith(status, std::move(body), std::move(headers));
        return failureOf([&] { submit(); });
    }

    static FeedbackClientError failureOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const FeedbackClientError& error) {
            return error;
        }
        ADD_FAILURE() << "expected a FeedbackClientError";
        return FeedbackClientError::invalidResponse();
    }
};

TEST_F(FeedbackClientTest, PostsTheReportAsJsonAndReturnsTheReceipt) {
    EXPECT_EQ(submit(), (FeedbackReceipt{.id = "abcdef1234567890", .status = "received"}));

    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), "/api/feedback");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("accept"), "application/json");
    const auto body = parseJson(request.body);
    EXPECT_EQ(keysOf(body),
              (std::set<std::string>{"client_report_id", "category", "area", "summary", "details", "expected_outcome",
                                     "contact_email", "privacy_confirmed", "channel"}));
    EXPECT_EQ(body["client_report_id"], "0b6e4c1a-6f1e-4c57-9d8e-3f1f2a7c9b10");
    EXPECT_EQ(body["area"], "gmail");

    service.answerWith([](const TestHttpRequest&, ResponseWriter& w) {
        w.respond(299, R"({"id":"x","status":"duplicate","duplicate":true})");
    });
    EXPECT_EQ(submit(), (FeedbackReceipt{.id = "x", .status = "duplicate", .duplicate = true}));
}

TEST_F(FeedbackClientTest, AnswersMapToTheirErrors) {
    EXPECT_EQ(failureFor(200, ""), FeedbackClientError::invalidResponse());
    EXPECT_EQ(failureFor(200, R"({"id":"abc"})"), FeedbackClientError::invalidResponse());
    EXPECT_STREQ(failureFor(400, R"({"error":"Reports are limited to one a minute."})").what(),
                 "Reports are limited to one a minute.");
    EXPECT_EQ(failureFor(400, R"({"error":"Too long"})").kind(), FeedbackClientError::Kind::rejected);
    EXPECT_STREQ(failureFor(500, "<html><body>Bad gateway</body></html>").what(), genericRefusal.c_str());
    EXPECT_STREQ(failureFor(404, "").what(), genericRefusal.c_str());
    EXPECT_STREQ(failureFor(422, R"({"error":"  \n "})").what(), genericRefusal.c_str());
    EXPECT_STREQ(failureFor(422, R"({"error":42})").what(), genericRefusal.c_str());
    EXPECT_STREQ(FeedbackClientError::connectionFailed().what(),
                 "Nudgerly could not reach the feedback service. Check your connection and try again.");
    EXPECT_STREQ(FeedbackClientError::invalidResponse().what(),
                 "Nudgerly received an unexpected response. Try again later.");
}

TEST_F(FeedbackClientTest, ARedirectIsARefusalAndIsNotFollowed) {
    const auto error =
        failureFor(302, R"({"id":"abc","status":"received"})", {{"Location", server.baseUrl() + "/elsewhere"}});
    EXPECT_EQ(error.kind(), FeedbackClientError::Kind::rejected);
    EXPECT_STREQ(error.what(), genericRefusal.c_str());
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(failureFor(300, R"({"id":"abc","status":"received"})").kind(), FeedbackClientError::Kind::rejected);
}

TEST_F(FeedbackClientTest, AnOversizedAnswerIsUnexpectedWhateverItsStatus) {
    const std::string huge =
        R"({"id":"abc","status":"received","padding":")" + std::string(ServiceRequest::maxAnswerBytes, 'x') + "\"}";
    EXPECT_EQ(failureFor(200, huge), FeedbackClientError::invalidResponse());
    EXPECT_EQ(failureFor(400, huge), FeedbackClientError::invalidResponse());
}

TEST_F(FeedbackClientTest, TransportFailuresMeanTheServiceCouldNotBeReached) {
    const auto refusing = clientFor(test::refusingAddress() + "/api/feedback");
    EXPECT_EQ(failureOf([&] { refusing.submit(report(), {}); }), FeedbackClientError::connectionFailed());

    service.answerWith([](const TestHttpRequest&, ResponseWriter& w) {
        w.writeBody("this is not HTTP at all\r\n\r\n");
        w.drop();
    });
    EXPECT_EQ(failureOf([&] { submit(); }), FeedbackClientError::connectionFailed());
}

TEST_F(FeedbackClientTest, AStopRequestEndsTheWaitPromptly) {
    std::binary_semaphore stalling{0};
    service.answerWith([&](const TestHttpRequest&, ResponseWriter& w) {
        w.writeHead(201, {}, 100);
        stalling.release();
        for (int i = 0; i < 500 && !server.isStopping(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
    });
    std::stop_source stop;
    std::atomic<std::chrono::steady_clock::time_point> stoppedAt{};
    std::jthread stopper([&] {
        stalling.try_acquire_for(10s);  // the answer is under way
        stoppedAt = std::chrono::steady_clock::now();
        stop.request_stop();
    });
    EXPECT_THROW(client.submit(report(), stop.get_token()), CancelledError);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt.load(), 2s);
    server.stop();
}

TEST(FeedbackEndpointTests, OnlyHttpsOrLoopbackHttpAddressesAreUsed) {
    const std::string builtIn = "https://nudgerly-service.invalid/api/feedback";
    const auto endpointFor = [](nlohmann::json dictionary) {
        return FeedbackClient::defaultEndpoint(AppInfo(dictionary));
    };
    EXPECT_EQ(endpointFor(nlohmann::json::object()), builtIn);
    for (const nlohmann::json& rejected :
         {nlohmann::json(42), nlohmann::json(nullptr), nlohmann::json(""), nlohmann::json("not a url"),
          nlohmann::json("file:///etc/passwd"), nlohmann::json("file://host/etc/passwd"),
          nlohmann::json("http://feedback.example.com/api/feedback"), nlohmann::json("ftp://127.0.0.1/x"),
          nlohmann::json("http://127.0.0.1.example.com/api/feedback"),
          nlohmann::json("https://user:secret@feedback.example.com/api"), nlohmann::json("https:///api/feedback")}) {
        EXPECT_EQ(endpointFor({{"NudgerlyFeedbackEndpoint", rejected}}), builtIn) << rejected;
    }
    for (const std::string accepted : {"https://feedback.example.com/v2/feedback", "http://127.0.0.1:8080/api/feedback",
                                       "http://localhost/api/feedback", "http://[::1]:9/api"}) {
        EXPECT_EQ(endpointFor({{"NudgerlyFeedbackEndpoint", accepted}}), accepted);
    }
    // The install service's key does not configure feedback.
    EXPECT_EQ(endpointFor({{"NudgerlyInstallEndpoint", "https://example.com/x"}}), builtIn);
}

}  // namespace
}  // namespace nudgerly
