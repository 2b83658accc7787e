#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "classifier/ConversationClassifier.h"
#include "localmodel/LocalModelClient.h"
#include "localmodel/LocalModelError.h"
#include "queues/ManualMainQueue.h"
#include "support/StandInServer.h"

namespace nudgerly {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::StandInScenario;

// A Messages conversation with one message not from me, carrying the given ID and text.
Conversation conversation(std::string id, std::string text) {
    return {.id = std::move(id),
            .source = ReviewSource::messages,
            .person = "Robin",
            .messages = {{.fromMe = false, .text = std::move(text), .date = Date{790'000'000}}}};
}

// A null status gives include_in_queue false and a null status. The decision JSON is wrapped in
// other text, so the client must find it inside the content.
json answer(const char* status, const char* summary) {
    const json decision = {{"include_in_queue", status != nullptr},
                           {"status", status ? json(status) : json()},
                           {"confidence", 0.8},
                           {"summary", summary},
                           {"reason", "From the model"},
                           {"draft", nullptr},
                           {"tags", json::array()},
                           {"sensitive", false}};
    return {{"content", "Here you go: " + decision.dump() + " Done."}};
}

class ClassifierEndToEndTests : public ::testing::Test {
protected:
    void TearDown() override {
        if (model) {
            model->shutdown();
        }
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!test::remainingStandIns().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(test::remainingStandIns().empty()) << "a stand-in server outlived its test";
        test::killRemainingStandIns();
    }

    // The worker runs the blocking call while the test thread pumps mainQueue, which the
    // classifier was given, for up to 30 s.
    SnapshotClassificationResult run(ConversationClassifier& classifier, const ConversationBatch& batch,
                                     const std::optional<ReviewSnapshot>& previous) {
        std::optional<SnapshotClassificationResult> result;
        std::atomic<bool> finished{false};  // `result` itself is read only after the join
        std::jthread worker([&] {
            result = classifier.makeSnapshotWithReport(batch, previous, {}, {});
            finished = true;
        });
        EXPECT_TRUE(mainQueue.runUntil([&] { return finished.load(); }, 30s));
        // The join waits for the worker even when runUntil timed out, so result is never read
        // while the worker could still write it.
        worker.join();
        return std::move(*result);
    }

    // Three conversations through a client of the scenario's server that waits half a second for an
    // answer.
    SnapshotClassificationResult runThreeWithLimit(const StandInScenario& scenario) {
        auto settings = test::testSettings(scenario.environment(), scenario.folder() / "data");
        // A 500 ms limit, so a scripted delayMs of 30000 puts that answer far past it.
        settings.requestTimeout = 500ms;
        model = std::make_shared<LocalModelClient>(ModelPack::nudgerlyLarge(), std::move(settings));
        // The classifier is local, while the client is kept in the model member for tear-down.
        ConversationClassifier classifier(model, mainQueue);
        const ConversationBatch batch{
            .generatedAt = Date{790'003'600},
            .lookback = LookbackWindow::seven,
            .inboundEndingCount = 3,
            .conversations = {conversation("report", "Can you send me the report by Friday?"),
                              conversation("venue", "We picked the venue downtown"),
                              conversation("thursday", "The meeting moved to Thursday")},
        };
        return run(classifier, batch, std::nullopt);
    }

    // A client of the scenario's server, kept for the tear-down's shutdown.
    std::shared_ptr<LocalModelClient> clientFor(const StandInScenario& scenario) {
        model = std::make_shared<LocalModelClient>(
            ModelPack::nudgerlyLarge(), test::testSettings(scenario.environment(), scenario.folder() / "data"));
        return model;
    }

    ManualMainQueue mainQueue;
    std::shared_ptr<LocalModelClient> model;
};

TEST_F(ClassifierEndToEndTests, ALocalModelServerClassifiesABatchAndTheCacheSparesItNextTime) {
    StandInScenario scenario(json::array(),
                             json::array({answer("nudgerly", "Maybe check in about Thursday"),
                                          answer("reply", "Tell them about the venue"), answer(nullptr, "")}));
    ConversationClassifier classifier(clientFor(scenario), mainQueue);
    const ConversationBatch batch{
        .generatedAt = Date{790'003'600},
        .lookback = LookbackWindow::seven,
        .inboundEndingCount = 3,
        .conversations = {conversation("thursday", "The meeting moved to Thursday"),
                          conversation("venue", "We picked the venue downtown"),
                          conversation("photos", "The photos are on the drive")},
    };

    // Three chats are made. The "photos" answer has a null status, so that conversation is cleared
    // rather than queued, yet all three decisions go into the cache.
    const auto first = run(classifier, batch, std::nullopt);
    EXPECT_EQ(scenario.chats().size(), 3u);
    ASSERT_EQ(first.snapshot.items.size(), 2u);
    EXPECT_EQ(first.snapshot.items[0].id, "venue");  // replies first
    EXPECT_EQ(first.snapshot.items[0].summary, "Tell them about the venue");
    EXPECT_EQ(first.snapshot.items[1].id, "thursday");
    EXPECT_EQ(first.snapshot.clearedCount, 1);
    EXPECT_TRUE(first.report.usedLocalModel);
    EXPECT_EQ(first.report.issue, std::nullopt);
    ASSERT_EQ(first.snapshot.classificationCache->size(), 3u);
    // rfind from position 0 returning 0 checks that the engine signature starts with this prefix.
    EXPECT_EQ(first.snapshot.classificationCache->at(0).engineSignature.rfind("local-model:qwen3-8b-q4-k-m-v1:", 0),
              0u);

    // Passing the first snapshot lets every conversation be answered from its cache.
    const auto second = run(classifier, batch, first.snapshot);
    EXPECT_EQ(scenario.chats().size(), 3u);  // nothing asked again
    EXPECT_EQ(second.snapshot.items, first.snapshot.items);
}

TEST_F(ClassifierEndToEndTests, DestroyingTheClassifierStopsTheServerOfItsClient) {
    StandInScenario scenario(json::array(), json::array({answer("reply", "Tell them about the venue")}));
    auto classifier = std::make_unique<ConversationClassifier>(
        std::make_shared<LocalModelClient>(ModelPack::nudgerlyLarge(),
                                           test::testSettings(scenario.environment(), scenario.folder() / "data")),
        mainQueue);
    const ConversationBatch batch{.generatedAt = Date{790'003'600},
                                  .lookback = LookbackWindow::seven,
                                  .conversations = {conversation("venue", "We picked the venue downtown")}};
    EXPECT_EQ(run(*classifier, batch, std::nullopt).snapshot.items.size(), 1u);
    ASSERT_EQ(test::remainingStandIns().size(), 1u);

    // The classifier holds the only reference to its client here, since model was never set.
    // Destroying it should stop the server, and the test waits up to 10 s for that.
    classifier.reset();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!test::remainingStandIns().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(test::remainingStandIns().empty());
}

TEST_F(ClassifierEndToEndTests, AConversationThatCannotBePutIntoAPromptFallsBackAlone) {
    StandInScenario scenario(json::array(), json::array({answer("reply", "Tell them about the venue")}));
    ConversationClassifier classifier(clientFor(scenario), mainQueue);
    // A date in the year 12,000 (a broken clock, a damaged database) has no prompt form.
    Conversation farFuture = conversation("far", "Can you send me the report by Friday?");
    farFuture.messages[0].date = Date{400'000'000'000};
    const ConversationBatch batch{
        .generatedAt = Date{790'003'600},
        .lookback = LookbackWindow::seven,
        .inboundEndingCount = 2,
        .conversations = {farFuture, conversation("venue", "We picked the venue downtown")},
    };

    // One chat only: the far-future conversation never reached the server.
    const auto result = run(classifier, batch, std::nullopt);
    EXPECT_EQ(scenario.chats().size(), 1u);  // the model still serves the next conversation
    EXPECT_TRUE(result.report.usedLocalModel);
    EXPECT_EQ(result.report.issue, std::nullopt);
    EXPECT_EQ(result.report.diagnosticCode, std::nullopt);
    ASSERT_EQ(result.snapshot.items.size(), 2u);
    EXPECT_EQ(result.snapshot.items[0].id, "far");  // Basic Mode's answer
    EXPECT_EQ(result.snapshot.items[1].id, "venue");
    EXPECT_EQ(result.snapshot.items[1].summary, "Tell them about the venue");
    ASSERT_EQ(result.snapshot.classificationCache->size(), 1u);  // Basic Mode's answer is not kept
    EXPECT_EQ(result.snapshot.classificationCache->at(0).conversationID, "venue");
}

TEST_F(ClassifierEndToEndTests, AnAnswerTheServerCannotReadFallsBackForItsConversationAlone) {
    // llama-server answers 500 when what the model wrote does not parse, and stays healthy.
    const json unreadable = {{"status", 500}, {"errorType", "server_error"}};
    StandInScenario scenario(json::array(),
                             json::array({unreadable, unreadable, answer("reply", "Tell them about the venue")}));
    ConversationClassifier classifier(clientFor(scenario), mainQueue);
    const ConversationBatch batch{
        .generatedAt = Date{790'003'600},
        .lookback = LookbackWindow::seven,
        .inboundEndingCount = 2,
        .conversations = {conversation("thursday", "The meeting moved to Thursday"),
                          conversation("venue", "We picked the venue downtown")},
    };

    const auto result = run(classifier, batch, std::nullopt);
    EXPECT_EQ(scenario.launches().size(), 1u);  // never restarted
    EXPECT_EQ(scenario.chats().size(), 3u);     // full and compact prompt, then the next conversation
    EXPECT_TRUE(result.report.usedLocalModel);
    // The run still reports a diagnostic code, even though it used the model.
    EXPECT_EQ(result.report.diagnosticCode, "invalid_model_response");
    ASSERT_EQ(result.snapshot.items.size(), 1u);  // Basic Mode lets the first one go
    EXPECT_EQ(result.snapshot.items[0].summary, "Tell them about the venue");
}

TEST_F(ClassifierEndToEndTests, AnAnswerPastTheLimitFallsBackAloneKeepsTheServerAndIsReported) {
    // Health answers at once while the first chat request is held far past the limit, as llama-server
    // does on a computer busy with other work. The third conversation's answers do not parse.
    const json unreadable = {{"status", 500}, {"errorType", "server_error"}};
    // Conversations go in order report, venue, thursday. The first answer is held 30 s for
    // "report", the second serves "venue", and the two unreadable answers go to "thursday".
    StandInScenario scenario(json::array(), json::array({{{"delayMs", 30000}, {"content", "{}"}},
                                                         answer("reply", "Tell them about the venue"),
                                                         unreadable,
                                                         unreadable}));
    const auto result = runThreeWithLimit(scenario);
    EXPECT_EQ(scenario.launches().size(), 1u);
    EXPECT_EQ(scenario.chats().size(), 4u);  // no retry of the slow one; the others went to the same server
    EXPECT_TRUE(result.report.usedLocalModel);
    // The first conversation's problem is the one the run reports.
    EXPECT_EQ(result.report.diagnosticCode, "model_answer_missing");
    EXPECT_EQ(result.report.issue,
              "Local AI did not answer in time for a conversation. Nudgerly used its local fallback for that "
              "conversation.");
    // The order of the items is not asserted, so the test looks for "venue" with the model's
    // summary anywhere in the list.
    bool venueFromModel = false;
    for (const auto& item : result.snapshot.items) {
        venueFromModel = venueFromModel || (item.id == "venue" && item.summary == "Tell them about the venue");
    }
    EXPECT_TRUE(venueFromModel);
    ASSERT_EQ(result.snapshot.classificationCache->size(), 1u);  // Basic Mode's answers are not kept
    EXPECT_EQ(result.snapshot.classificationCache->at(0).conversationID, "venue");
}

TEST_F(ClassifierEndToEndTests, AFailedRuntimeOutweighsAnEarlierAnswerPastTheLimit) {
    // The second request ends the server, and no launch after it starts.
    StandInScenario scenario(json::array({json::object(), {{"exitCode", 3}}}),
                             json::array({{{"delayMs", 30000}, {"content", "{}"}}, {{"exit", true}}}));
    const auto result = runThreeWithLimit(scenario);
    EXPECT_EQ(scenario.chats().size(), 2u);  // the circuit is open: the third is not asked
    // The reported diagnostic is not the timeout's, even though the timeout came first.
    EXPECT_NE(result.report.diagnosticCode, "model_answer_missing");
    EXPECT_NE(result.report.diagnosticCode, std::nullopt);
    EXPECT_NE(result.report.issue, LocalModelError::userMessage(LocalModelError::Kind::answerMissing));
}

TEST_F(ClassifierEndToEndTests, BasicModeClassifiesWithoutAnyServer) {
    StandInScenario scenario;
    auto environment = scenario.environment();
    environment->clear();  // no server program, no model file: Basic Mode
    model = std::make_shared<LocalModelClient>(ModelPack::nudgerlyDefault(),
                                               test::testSettings(environment, scenario.folder() / "data"));
    ConversationClassifier classifier(model, mainQueue);
    // Availability already reads missing before any run.
    EXPECT_EQ(classifier.modelAvailability(), ModelAvailability::missing());
    const ConversationBatch batch{
        .generatedAt = Date{790'003'600},
        .lookback = LookbackWindow::seven,
        .conversations = {conversation("thursday", "The meeting moved to Thursday"),
                          conversation("report", "Can you send me the report by Friday?"),
                          conversation("lunch", "Are we still on for lunch?")},
    };
    const auto result = run(classifier, batch, std::nullopt);
    EXPECT_TRUE(scenario.launches().empty());
    // The heuristic queues "report" and "lunch", in batch order, and leaves "thursday" out.
    ASSERT_EQ(result.snapshot.items.size(), 2u);
    EXPECT_EQ(result.snapshot.items[0].id, "report");
    EXPECT_EQ(result.snapshot.items[1].id, "lunch");
    EXPECT_FALSE(result.report.usedLocalModel);
    for (const auto& entry : *result.snapshot.classificationCache) {
        EXPECT_EQ(entry.engineSignature, "heuristic-fallback");  // only guardrail decisions are kept
    }
}

}  // namespace
}  // namespace nudgerly
