/*
 * Runs the program's full composition on a demo home with Local AI set up two ways and checks what
 * the sidebar and the accounts page's model row report. In the first test, environment variables
 * name a model file and a server whose scripted launch exits with code 1, so a queue refresh falls
 * back to Basic. In the second, the runtime and model sit under an installation prefix handed to
 * the composition, and a refresh stores classification-cache entries signed by that model.
 * ScopedVariables sets variables for one test and unsets them when it ends.
 */
#include <cstdlib>
#include <fstream>

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "app/AppComposition.h"
#include "demo/DemoHome.h"
#include "statefakes/QuietWindow.h"
#include "ui/UiTest.h"
#include "ui/accounts/LocalAIModelRow.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/QtMainQueue.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/WrapLabel.h"
#include "ui/shared/SidebarStatusLine.h"
#include "ui/shell/QtClipboard.h"
#include "ui/shell/Sidebar.h"

namespace nudgerly::test {
namespace {

// Environment variables set for one test and removed after it.
struct ScopedVariables {
    // Each value overwrites any existing one, and its name is kept for removal.
    explicit ScopedVariables(std::initializer_list<std::pair<const char*, std::string>> variables) {
        for (const auto& [name, value] : variables) {
            setenv(name, value.c_str(), 1);
            names.push_back(name);
        }
    }
    // Values held before construction are not restored: each variable is removed outright.
    ~ScopedVariables() {
        for (const char* name : names) {
            unsetenv(name);
        }
    }
    // The pointers are kept as passed, so the names must outlive this object; string literals do.
    std::vector<const char*> names;
};

}  // namespace

// The program's own parts on a demo home, with the model and its server named by the environment, as
// the README tells a user to run Local AI.
class EnvironmentModelTests : public QObject {
    Q_OBJECT

private slots:
    void theStatusesShowTheModelInUseAndItsFallback() {
        QTemporaryDir root;
        const DemoHome demo = layOutDemoHome(root.filePath("home").toStdString(), "Alex");
        // A stand-in server whose every launch exits at once: the model is there, but it cannot start.
        const std::string records = root.filePath("records").toStdString();
        std::filesystem::create_directory(records);
        const std::string model = root.filePath("model.gguf").toStdString();
        // The model file is a JSON document for the server: a folder for its records and a list of
        // launches, here one that exits with code 1.
        std::ofstream(model) << nlohmann::json{{"records", records}, {"launches", {{{"exitCode", 1}}}}}.dump();
        const ScopedVariables variables{{"NUDGERLY_MESSAGES_DATABASE", demo.database.string()},
                                        {"NUDGERLY_MODEL_PATH", model},
                                        {"NUDGERLY_LLAMA_SERVER", NUDGERLY_STANDIN_SERVER}};

        const AppEnvironment environment = demoEnvironment(demo);
        QtMainQueue queue;
        AppComposition composition(environment, queue, std::make_shared<QtClipboard>(), nullptr);
        AppState& state = composition.state();
        QuietWindow quiet(state, queue);
        MainWindow& window = quiet.window;
        state.start();
        window.show();
        QTRY_VERIFY(!state.state().isLoadingSavedQueues);
        const auto* localAI = window.sidebar().findChild<SidebarStatusLine*>("localAIStatus");
        // The label is looked up on each call, so retried comparisons read the current text.
        const auto sidebarValue = [localAI] { return localAI->findChild<ElidedLabel*>("valueLabel")->text(); };
        // Before any refresh, a present model file already reads as Installed.
        QTRY_COMPARE(sidebarValue(), "Installed");

        state.setSection(Section::accounts);
        // Lets the accounts page build and show its model row.
        QCoreApplication::processEvents();
        auto* row = window.page(Section::accounts).findChild<LocalAIModelRow*>("modelRow");
        QVERIFY(row != nullptr);
        QCOMPARE(row->findChild<SymbolLabel*>("modelStatusLabel")->text(), "Installed");
        const QString detail = row->findChild<WrapLabel*>("modelDetail")->text();
        // The detail must name the model path the environment gave.
        QVERIFY2(detail.contains(QString::fromStdString(model)), qPrintable(detail));
        auto* refreshQueue = row->findChild<QPushButton*>("refreshQueueButton");
        QVERIFY(refreshQueue->isVisible() && refreshQueue->isEnabled());
        QVERIFY(row->findChild<QPushButton*>("downloadButton")->isHidden());
        QVERIFY(!row->findChild<QComboBox*>("modelPicker")->isEnabled());  // no pack would be loaded

        QTest::mouseClick(refreshQueue, Qt::LeftButton);
        // The refresh launches the server, which exits, and both the sidebar and the row switch to
        // Basic fallback within 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(sidebarValue(), "Basic fallback", 30000);
        QCOMPARE(row->findChild<SymbolLabel*>("modelStatusLabel")->text(), "Basic fallback");
        // The record of launch 0 shows the server was really started.
        QVERIFY(std::filesystem::exists(std::filesystem::path(records) / "launch-0.json"));
    }

    // An installation whose prefix holds the runtime and the shipped model, and nothing named by the
    // environment.
    void theShippedModelCountsAsInstalled() {
        QTemporaryDir root;
        const DemoHome demo = layOutDemoHome(root.filePath("home").toStdString(), "Alex");
        const std::filesystem::path prefix = root.filePath("prefix").toStdString();
        const std::filesystem::path records = root.filePath("records").toStdString();
        std::filesystem::create_directories(records);
        std::filesystem::create_directories(prefix / "lib/nudgerly/ModelRuntime");
        // The runtime is a symlink under the prefix's private library folder.
        std::filesystem::create_symlink(NUDGERLY_STANDIN_SERVER, prefix / "lib/nudgerly/ModelRuntime/llama-server");
        std::filesystem::create_directories(prefix / "share/nudgerly/Models");
        // The classification the server is scripted to return as chat content: included in the
        // queue, status reply, confidence 0.8.
        const nlohmann::json decision = {{"include_in_queue", true},        {"status", "reply"}, {"confidence", 0.8},
                                         {"summary", "From the model"},     {"reason", "R"},     {"draft", nullptr},
                                         {"tags", nlohmann::json::array()}, {"sensitive", false}};
        std::ofstream(prefix / "share/nudgerly/Models/Qwen3-4B-Q4_K_M.gguf")
            << nlohmann::json{{"records", records.string()}, {"answers", {{{"content", decision.dump()}}}}}.dump();
        // Removed so that only the prefix can supply a runtime and a model, whatever the process
        // environment held.
        unsetenv("NUDGERLY_MODEL_PATH");
        unsetenv("NUDGERLY_LLAMA_SERVER");
        const ScopedVariables variables{{"NUDGERLY_MESSAGES_DATABASE", demo.database.string()}};

        const AppEnvironment environment = demoEnvironment(demo);
        QtMainQueue queue;
        // The catalog and the private library and resources folders under the prefix are passed in
        // explicitly.
        AppComposition composition(environment, queue, std::make_shared<QtClipboard>(), nullptr,
                                   ModelCatalog::nudgerly(),
                                   {.privateLibrary = prefix / "lib/nudgerly", .resources = prefix / "share/nudgerly"});
        AppState& state = composition.state();
        QuietWindow quiet(state, queue);
        MainWindow& window = quiet.window;
        state.start();
        window.show();
        QTRY_VERIFY(!state.state().isLoadingSavedQueues);
        const auto* localAI = window.sidebar().findChild<SidebarStatusLine*>("localAIStatus");
        const auto sidebarValue = [localAI] { return localAI->findChild<ElidedLabel*>("valueLabel")->text(); };
        QTRY_COMPARE(sidebarValue(), "Installed");
        // The feedback diagnostics must agree with the sidebar.
        QCOMPARE(state.feedbackDiagnostics().modelState, "installed");

        state.setSection(Section::accounts);
        QCoreApplication::processEvents();
        auto* row = window.page(Section::accounts).findChild<LocalAIModelRow*>("modelRow");
        QVERIFY(row != nullptr);
        QCOMPARE(row->findChild<SymbolLabel*>("modelStatusLabel")->text(), "Installed");
        const QString detail = row->findChild<WrapLabel*>("modelDetail")->text();
        QVERIFY2(detail.contains("is installed"), qPrintable(detail));
        QVERIFY(row->findChild<QPushButton*>("downloadButton")->isHidden());
        // Either there is no remove button or it is hidden.
        QVERIFY(row->findChild<QPushButton*>("removeButton") == nullptr ||
                row->findChild<QPushButton*>("removeButton")->isHidden());
        auto* refreshQueue = row->findChild<QPushButton*>("refreshQueueButton");
        QVERIFY(refreshQueue->isVisible() && refreshQueue->isEnabled());

        // The model decides the queue, and keeps its decisions under the file's own signature.
        QTest::mouseClick(refreshQueue, Qt::LeftButton);
        // A chat record shows the server got a request; the refresh is then waited out, each wait
        // up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(records / "chat-0.json"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!state.isRefreshing(), 30000);
        // After a good answer the status stays Installed rather than falling back.
        QCOMPARE(sidebarValue(), "Installed");
        const ReviewSnapshot* snapshot = state.state().snapshot(ReviewSource::messages);
        QVERIFY(snapshot != nullptr && snapshot->classificationCache && !snapshot->classificationCache->empty());
        bool modelEntry = false;
        for (const auto& entry : *snapshot->classificationCache) {
            // Entries whose signature starts with "local-model:" come from the model; at least one
            // must exist, and none may carry the default pack's SHA-256, since the file here is
            // not that pack.
            if (entry.engineSignature.starts_with("local-model:")) {
                modelEntry = true;
                QVERIFY2(entry.engineSignature.find(ModelPack::nudgerlyDefault().sha256) == std::string::npos,
                         entry.engineSignature.c_str());
            }
        }
        QVERIFY(modelEntry);
    }
};

NUDGERLY_UI_TEST(EnvironmentModelTests);

}  // namespace nudgerly::test

#include "EnvironmentModelTests.moc"
