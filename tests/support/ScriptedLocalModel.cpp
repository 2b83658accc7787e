/*
 * A local model whose answers come from one test-supplied function. Each of the four classify
 * entry points goes through answer, which logs "call:conversation id" and then runs the script.
 * Availability, model-file paths and the active pack are plain settable state under one mutex,
 * with counters for file lookups and shutdown requests.
 */
#include "support/ScriptedLocalModel.h"

namespace nudgerly::test {
namespace {

// These are the names used in the call log. "?" is returned only for a value outside the four
// enumerators.
const char* callName(ScriptedLocalModel::Call call) {
    switch (call) {
        case ScriptedLocalModel::Call::classify: return "classify";
        case ScriptedLocalModel::Call::latestTurn: return "latestTurn";
        case ScriptedLocalModel::Call::retryClassify: return "retryClassify";
        case ScriptedLocalModel::Call::retryLatestTurn: return "retryLatestTurn";
    }
    return "?";
}

}  // namespace

ScriptedLocalModel::ScriptedLocalModel(Script script, ModelAvailability availability)
    : script_(std::move(script)), availability_(std::move(availability)), pack_(ModelPack::nudgerlyDefault()) {}

ModelAvailability ScriptedLocalModel::availability() const {
    std::lock_guard lock(mutex_);
    return availability_;
}

void ScriptedLocalModel::setAvailability(ModelAvailability availability) {
    std::lock_guard lock(mutex_);
    availability_ = std::move(availability);
}

std::optional<std::filesystem::path> ScriptedLocalModel::environmentModelFile() const {
    std::lock_guard lock(mutex_);
    // Both file lookups bump the same counter, so one environment lookup and one shipped lookup
    // give fileLooks() == 2.
    ++fileLooks_;
    return environmentModel_;
}

std::optional<std::filesystem::path> ScriptedLocalModel::shippedModelFile() const {
    std::lock_guard lock(mutex_);
    ++fileLooks_;
    return shippedModel_;
}

void ScriptedLocalModel::setModelFiles(std::optional<std::filesystem::path> environment,
                                       std::optional<std::filesystem::path> shipped) {
    std::lock_guard lock(mutex_);
    environmentModel_ = std::move(environment);
    shippedModel_ = std::move(shipped);
}

int ScriptedLocalModel::fileLooks() const {
    std::lock_guard lock(mutex_);
    return fileLooks_;
}

ModelPack ScriptedLocalModel::activeModelPack() const {
    std::lock_guard lock(mutex_);
    return pack_;
}

std::shared_future<void> ScriptedLocalModel::selectModelPack(const ModelPack& pack) {
    std::lock_guard lock(mutex_);
    // The pack switches at once; the returned future is whatever done() gives.
    pack_ = pack;
    return done();
}

std::shared_future<void> ScriptedLocalModel::requestShutdown() {
    std::lock_guard lock(mutex_);
    // Only counted; availability and pack are left as they are.
    ++shutdowns_;
    return done();
}

Classification ScriptedLocalModel::answer(Call call, const Conversation& conversation, std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        // For example, classifying conversation "c1" logs "classify:c1".
        calls_.push_back(std::string(callName(call)) + ":" + conversation.id);
    }
    // Run outside the lock, so a script that blocks or calls calls() neither holds up nor
    // deadlocks the other methods.
    return script_(call, conversation, stop);
}

Classification ScriptedLocalModel::classify(const Conversation& conversation, std::stop_token stop) {
    return answer(Call::classify, conversation, stop);
}

Classification ScriptedLocalModel::classifyLatestTurn(const Conversation& conversation, std::stop_token stop) {
    return answer(Call::latestTurn, conversation, stop);
}

Classification ScriptedLocalModel::retryInvalidClassification(const Conversation& conversation, std::stop_token stop) {
    return answer(Call::retryClassify, conversation, stop);
}

Classification ScriptedLocalModel::retryInvalidLatestTurnClassification(const Conversation& conversation,
                                                                        std::stop_token stop) {
    return answer(Call::retryLatestTurn, conversation, stop);
}

std::vector<std::string> ScriptedLocalModel::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int ScriptedLocalModel::shutdownCount() const {
    std::lock_guard lock(mutex_);
    return shutdowns_;
}

// An owed answer with the fixed reason "Because", draft "Sure." and one tag. Only status, summary
// and confidence vary.
Classification owed(ReviewStatus status, std::string summary, double confidence) {
    return {.needsAction = true,
            .status = status,
            .confidence = confidence,
            .summary = std::move(summary),
            .reason = "Because",
            .draft = "Sure.",
            .tags = {"tag"}};
}

// needsAction is false at confidence 0.9 with an empty summary, and every field not named keeps
// its default value.
Classification nothingOwed() {
    return {.needsAction = false, .confidence = 0.9, .summary = "", .reason = "Nothing owed"};
}

}  // namespace nudgerly::test
