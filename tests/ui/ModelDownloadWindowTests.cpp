#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPushButton>
#include <QTest>

#include "core/Files.h"
#include "core/Sha256.h"
#include "loopback/PackFileServer.h"
#include "modelpacks/ModelDownloadManager.h"
#include "modelpacks/ModelPackPaths.h"
#include "platform/net/DownloadResumeData.h"
#include "state/RefreshTestSupport.h"
#include "statefakes/QuietWindow.h"
#include "support/AppStateHarness.h"
#include "ui/UiTest.h"
#include "ui/accounts/LocalAIModelRow.h"
#include "ui/kit/ConfirmDialog.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/WrapLabel.h"
#include "ui/shared/SidebarStatusLine.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Sidebar.h"
#include "ui/shell/TerminationController.h"

namespace nudgerly::test {
namespace {

using namespace std::chrono_literals;

// The window over the real state object, whose download managers fetch the first pack from `host`
// over loopback HTTPS with the program's own transport.
struct DownloadWindow {
    explicit DownloadWindow(PackFileServer& host) {
        readyUser(harness);
        harness.catalog.packs[0] = smallPack(harness.catalog.packs[0].identifier, host.contents());
        harness.catalog.packs[0].sourceURL = host.url();
        harness.makeDownloadManager = [this, caFile = host.caFile()](const ModelPack& pack) {
            return std::make_unique<ModelDownloadManager>(ModelDownloadManager::Dependencies{
                .mainQueue = harness.queue,
                .pack = pack,
                .rootDirectory = harness.dataDirectory,
                .configuration = {.caFile = caFile},
            });
        };
        open();
    }

    // The program's start over the data folder, with the window on the accounts page and the
    // program's own quit.
    void open() {
        ended = false;
        AppState& app = harness.buildAndStart();
        app.setSection(Section::accounts);
        termination = std::make_unique<TerminationController>(app, [this] { ended = true; });
        shown = std::make_unique<QuietWindow>(app, harness.queue, [this] { termination->requestQuit(); });
        shown->window.show();
        harness.settle();
    }
    // What the program does once its quit has finished: the window goes, then the state object.
    void close() {
        shown.reset();
        termination.reset();
        harness.destroy();
    }

    LocalAIModelRow& row() { return *shown->window.findChild<LocalAIModelRow*>(); }
    QString status() { return row().findChild<SymbolLabel*>("modelStatusLabel")->text(); }
    QString detail() { return row().findChild<WrapLabel*>("modelDetail")->text(); }
    QString sidebarLine() {
        return shown->window.sidebar()
            .findChild<SidebarStatusLine*>("localAIStatus")
            ->findChild<ElidedLabel*>("valueLabel")
            ->text();
    }
    void click(const char* button) {
        auto* pressed = row().findChild<QPushButton*>(button);
        QVERIFY(pressed && pressed->isVisible() && pressed->isEnabled());
        QTest::mouseClick(pressed, Qt::LeftButton);
    }
    // Turns the main queue and the window's events until `done`, in real time: the transfer runs on
    // threads of its own.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        return harness.queue.runUntil(
            [&] {
                harness.executor.runAll();
                QCoreApplication::processEvents();
                return done();
            },
            timeout);
    }

    AppStateHarness harness;
    std::unique_ptr<TerminationController> termination;
    bool ended = false;
    std::unique_ptr<QuietWindow> shown;
};

// The one partial file of a download folder, or nothing while there is none or several.
std::optional<std::filesystem::path> onlyPartialFile(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        found.push_back(entry.path());
    }
    return found.size() == 1 ? std::optional(found.front()) : std::nullopt;
}

}  // namespace

class ModelDownloadWindowTests : public QObject {
    Q_OBJECT

private slots:
    void aDownloadFromAHostThatIsDownWaitsPausesAndResumes() {
        PackFileServer host(std::string(std::size_t{2} << 20, 'g'), true);
        DownloadWindow window(host);

        window.click("downloadButton");
        ConfirmDialog* confirm = window.row().openConfirmation();
        QVERIFY(confirm);
        QTest::mouseClick(confirm->buttonTitled("Download 0.00 GB Model"), Qt::LeftButton);

        // The first connection is refused: both places say so, well within half a minute.
        const QString waiting = QString::fromUtf8("Waiting for the network\u2026");
        QVERIFY(window.waitFor([&] { return window.sidebarLine() == waiting; }, 30s));
        QCOMPARE(window.status(), waiting);
        QVERIFY(window.detail().startsWith("Waiting for the network to download "));
        QCOMPARE(window.harness.app().state().activity, "Local AI model download waiting for the network");

        // Nothing has arrived: a pause pauses.
        window.click("pauseButton");
        QVERIFY(window.waitFor([&] { return window.sidebarLine() == "Download paused"; }, 10s));
        QCOMPARE(window.status(), "Paused");
        QVERIFY(!window.shown->window.findChild<ConfirmDialog*>() ||
                !window.shown->window.findChild<ConfirmDialog*>()->isVisible());
        QCOMPARE(window.harness.app().state().errorMessage, std::nullopt);

        host.open();
        window.click("resumeButton");
        QVERIFY(window.waitFor([&] { return window.sidebarLine() == "Installed"; }, 30s));
        QCOMPARE(window.status(), "Installed");
        QCOMPARE(host.requests().size(), std::size_t{1});
    }

    // Ctrl+Q mid-download keeps the bytes and their resume data as Pause does; the next start resumes
    // with a range from them. Twice, the second time mid-way through a resumed download; then the
    // download ends in a file that verifies.
    void aQuitDuringADownloadKeepsItsBytesForTheNextStart() {
        constexpr int64_t mebibyte = int64_t{1} << 20;
        std::string contents(std::size_t{3} << 20, '\0');
        for (std::size_t i = 0; i < contents.size(); ++i) {
            contents[i] = static_cast<char>((i * 2654435761u) >> 11);
        }
        PackFileServer host(contents);
        DownloadWindow window(host);
        const ModelPackPaths paths = ModelPackPaths::of(window.harness.catalog.packs[0], window.harness.dataDirectory);

        for (const int64_t kept : {mebibyte, 2 * mebibyte}) {
            host.setBehaviour({.stallAt = static_cast<uint64_t>(kept)});
            if (kept == mebibyte) {
                window.click("downloadButton");
                ConfirmDialog* confirm = window.row().openConfirmation();
                QVERIFY(confirm);
                QTest::mouseClick(confirm->buttonTitled("Download 0.00 GB Model"), Qt::LeftButton);
            } else {
                window.click("resumeButton");
            }
            QVERIFY(window.waitFor(
                [&] {
                    return host.isStalled() && window.harness.app().state().modelDownloadState.receivedBytes == kept;
                },
                10s));

            window.shown->window.activateWindow();  // a confirmation may have had the focus
            QVERIFY(QTest::qWaitForWindowActive(&window.shown->window));
            QTest::keyClick(&window.shown->window, Qt::Key_Q, Qt::ControlModifier);
            QVERIFY(window.waitFor([&] { return window.ended; }, 10s));
            window.close();
            host.release();

            const auto partial = onlyPartialFile(paths.temporaryDirectory);
            QVERIFY2(partial, "the partial file was thrown away");
            QCOMPARE(static_cast<int64_t>(std::filesystem::file_size(*partial)), kept);
            const auto resume = DownloadResumeData::decode(readFile(paths.resumeDataPath));
            QVERIFY(resume);
            QCOMPARE(resume->temporaryFileName, partial->filename().string());

            window.open();
            QCOMPARE(window.status(), "Paused");
        }

        host.setBehaviour({});
        window.click("resumeButton");
        QVERIFY(window.waitFor([&] { return window.sidebarLine() == "Installed"; }, 10s));
        const auto requests = host.requests();
        QCOMPARE(requests.size(), std::size_t{3});
        QCOMPARE(requests[1].header("range"), std::optional<std::string>("bytes=1048576-"));
        QCOMPARE(requests[2].header("range"), std::optional<std::string>("bytes=2097152-"));
        QVERIFY(Sha256::hexDigest(readFile(paths.installedModelPath)) == Sha256::hexDigest(contents));
    }
};

NUDGERLY_UI_TEST(ModelDownloadWindowTests);

}  // namespace nudgerly::test

#include "ModelDownloadWindowTests.moc"
