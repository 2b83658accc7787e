#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppComposition.h"
#include "demo/DemoHome.h"
#include "demo/DemoQueue.h"
#include "files/TempDir.h"
#include "platform/system/UserFolders.h"
#include "sources/gmail/oauth/GmailError.h"
#include "sources/gmail/oauth/OAuthClientFile.h"
#include "statefakes/QuietWindow.h"
#include "ui/UiTest.h"
#include "ui/accounts/AccountsPage.h"
#include "ui/accounts/GmailConnectionGuide.h"
#include "ui/kit/CopyableLabel.h"
#include "ui/kit/QtMainQueue.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/shared/PermissionRow.h"
#include "ui/shell/ActivationWatcher.h"
#include "ui/shell/QtClipboard.h"

namespace nudgerly::test {
namespace {

// A desktop client as the Google Cloud console hands it out.
constexpr const char* desktopClient =
    "{\"installed\": {\"client_id\": \"123-abc.apps.googleusercontent.com\", \"project_id\": \"my-project\", "
    "\"auth_uri\": \"https://accounts.google.com/o/oauth2/auth\", \"token_uri\": "
    "\"https://oauth2.googleapis.com/token\", "
    "\"client_secret\": \"secret\", \"redirect_uris\": [\"http://localhost\"]}}";

}  // namespace

// Setting up Gmail as a user does with the program's own parts on a demo home (Basic Mode, Contacts
// allowed): the Gmail row says where the client file goes, the user saves it there while the program
// runs, and the row finds it without a restart.
class GmailClientFileTests : public QObject {
    Q_OBJECT

private slots:
    void aClientFileSavedWhileTheProgramRunsIsFoundWithoutARestart() {
        QTemporaryDir root;
        const DemoHome demo = layOutDemoHome(root.filePath("home").toStdString(), "Alex");
        QVERIFY(saveDemoQueue(demo, "Alex") > 0);
        setenv("NUDGERLY_MESSAGES_DATABASE", demo.database.c_str(), 1);
        const AppEnvironment environment = demoEnvironment(demo);
        const std::filesystem::path file = environment.dataDirectory / OAuthClientFile::dataFileName;
        QtMainQueue queue;
        {
            AppComposition composition(environment, queue, std::make_shared<QtClipboard>(), nullptr);
            AppState& state = composition.state();
            QuietWindow quiet(state, queue);
            bool startTaskDone = false;
            const auto observation = state.observe([&](const StateFieldSet& changed) {
                startTaskDone = startTaskDone || changed.contains(StateField::modelAvailability);
            });
            state.start();
            quiet.window.show();
            QTRY_VERIFY_WITH_TIMEOUT(startTaskDone, 20000);
            state.setSection(Section::accounts);

            auto& page = static_cast<AccountsPage&>(quiet.window.page(Section::accounts));
            auto* row = page.findChild<PermissionRow*>("gmailRow");
            auto* detail = row->findChild<CopyableLabel*>("detailLabel");
            auto* button = row->findChild<QPushButton*>("primaryButton");
            QTRY_VERIFY(page.isVisible());
            QCOMPARE(detail->sentence().toStdString(),
                     GmailError::missingOAuthClient(environment.dataDirectory).what());
            QVERIFY(button->isVisible());
            QCOMPARE(button->text(), "Check Again");

            // Saved where the row says, then checked.
            writeTestFile(file, desktopClient);
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_COMPARE(button->text(), "Connect Gmail");
            QVERIFY(button->isEnabled());
            QCOMPARE(detail->sentence(), "Ready to request read-only Gmail access.");

            // The guide's checks are those of the user's own client.
            QTest::mouseClick(button, Qt::LeftButton);
            GmailConnectionGuide* guide = page.connectionGuide();
            QVERIFY(guide && guide->isVisible());
            QStringList checks;
            for (const SymbolLabel* line : guide->findChildren<SymbolLabel*>()) {
                checks << line->text();
            }
            QVERIFY(checks.contains("The client file is one you made in your own Google Cloud project."));
            QVERIFY(checks.contains("The app name is the one on your project\u2019s OAuth consent screen."));
            QCOMPARE(
                guide->findChild<QWidget*>("step2")->accessibleName(),
                "Step 2. Click \u201CGo to \u2026 (unsafe)\u201D, where \u2026 is your app\u2019s name, only if the "
                "checks above match. Do not use this bypass for an unfamiliar app.");
            QTest::keyClick(guide, Qt::Key_Escape);
            QVERIFY(!state.state().gmailAuthorizationInProgress);

            // A file that holds no client is named when the page is shown again.
            writeTestFile(file, "{\"web\": {\"client_id\": \"123-abc.apps.googleusercontent.com\"}}");
            state.setSection(Section::queue);
            QTRY_VERIFY(!page.isVisible());
            state.setSection(Section::accounts);
            const QString unusable = QString::fromStdString(UserFolders::shown(file)) +
                                     " is not a Google OAuth client file for a desktop app.";
            QTRY_COMPARE(detail->sentence(), unusable);
            QCOMPARE(button->text(), "Check Again");

            // Mended while the program was in the background: found when it comes back.
            writeTestFile(file, desktopClient);
            ActivationWatcher activation(state, Qt::ApplicationActive);
            activation.applicationStateChanged(Qt::ApplicationInactive);
            activation.applicationStateChanged(Qt::ApplicationActive);
            QTRY_COMPARE(button->text(), "Connect Gmail");
        }
        unsetenv("NUDGERLY_MESSAGES_DATABASE");
    }
};

NUDGERLY_UI_TEST(GmailClientFileTests);

}  // namespace nudgerly::test

#include "GmailClientFileTests.moc"
