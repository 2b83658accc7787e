#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

#include "classifier/ConversationClassifier.h"
#include "core/FutureWait.h"

// Jobs on the classifier's local model client, for the state object's tasks to run off the main thread.
namespace nudgerly::ModelServerJobs {

// Stops the model server and, when a pack is given, makes it the one served next (a client already
// serving it keeps running); returns once the old server is gone.
inline auto stopServer(std::shared_ptr<ConversationClassifier> classifier,
                       std::optional<ModelPack> pack = std::nullopt) {
    return [classifier = std::move(classifier), pack = std::move(pack)](std::stop_token stop) {
        waitUntilReady(pack ? classifier->selectModelPack(*pack) : classifier->requestShutdown(), stop);
    };
}

// Whether Local AI can run.
inline auto readAvailability(std::shared_ptr<ConversationClassifier> classifier) {
    return [classifier = std::move(classifier)](std::stop_token) { return classifier->modelAvailability(); };
}

// What the model files outside the data folder say: they may sit on a share that does not answer, so
// only a worker looks at them.
struct ModelFiles {
    std::optional<std::filesystem::path> environment;  // the file NUDGERLY_MODEL_PATH names, when it exists
    std::optional<std::filesystem::path> shipped;      // the shipped model, when it serves the active pack
    ModelAvailability availability;

    friend bool operator==(const ModelFiles&, const ModelFiles&) = default;
};

inline auto lookAtModelFiles(std::shared_ptr<ConversationClassifier> classifier) {
    return [classifier = std::move(classifier)](std::stop_token) {
        const LocalModelService& model = classifier->localModel();
        return ModelFiles{model.environmentModelFile(), model.shippedModelFile(), classifier->modelAvailability()};
    };
}

}  // namespace nudgerly::ModelServerJobs
