/*
 * Drives a real AccountsPage built over a fake screen state and an UpdateController whose updater
 * records checks, finding rows and buttons by object name and clicking them. PageFixture owns the
 * screen, the controller and the page, shows the page in a window of its own and keeps what the
 * first showing asked of the state, then empties the call record so each test sees only the calls
 * it causes. The tests cover section labels and card order, rows updating the same widgets in
 * place when the state changes, the operation behind each button, the Gmail guide flow, client
 * rechecks on each showing, update checks, and two pages following one state.
 */
#include <utility>

#include <QPushButton>
#include <QTest>

#include "services/UpdateController.h"
#include "statefakes/ScreenFixture.h"
#include "ui/UiTest.h"
#include "ui/accounts/AccountsPage.h"
#include "ui/accounts/GmailConnectionGuide.h"
#include "ui/accounts/LocalAIModelRow.h"
#include "ui/kit/ConfirmDialog.h"
#include "ui/kit/CopyableLabel.h"
#include "ui/kit/WrapLabel.h"
#include "ui/shared/PermissionRow.h"

namespace nudgerly::test {
namespace {

using Calls = std::vector<std::string>;

// Counts checks and answers each with `answer`.
class RecordingUpdater final : public Updater {
public:
    // checks_ refers to the fixture's counter, so that counter must outlive the updater.
    RecordingUpdater(int& checks, std::optional<std::string> answer) : checks_(checks), answer_(std::move(answer)) {}
    void start() override {}
    // A missing answer means there is nothing to report, and the page then shows no dialog.
    std::optional<std::string> checkForUpdates() override {
        ++checks_;
        return answer_;
    }

private:
    int& checks_;
    std::optional<std::string> answer_;
};

// A page on a fixture, in a window of its own.
struct PageFixture {
    explicit PageFixture(std::string_view fixture, std::optional<std::string> updateAnswer = std::nullopt)
        : screen(fixture),
          updates(AppInfo({{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "27"}}),
                  std::make_unique<RecordingUpdater>(checks, std::move(updateAnswer))),
          page(screen.state, updates) {
        page.resize(800, 900);
        page.show();
        // Processing events lets the page's show handling run before the calls are read; exchange
        // then leaves the call record empty for the test.
        QCoreApplication::processEvents();
        callsWhenShown = std::exchange(screen.state.calls, {});
    }

    // Rows and buttons are found by object name anywhere below the page, and the pointer is
    // dereferenced without a check.
    PermissionRow& row(const char* name) { return *page.findChild<PermissionRow*>(name); }
    QPushButton& button(const char* rowName, const char* button) {
        return *row(rowName).findChild<QPushButton*>(button);
    }
    // Reads the text of the row's CopyableLabel named detailLabel through its sentence().
    QString detail(const char* rowName) { return row(rowName).findChild<CopyableLabel*>("detailLabel")->sentence(); }
    void click(const char* rowName, const char* name) { QTest::mouseClick(&button(rowName, name), Qt::LeftButton); }
    // Swaps the fixture under the same page and lets it react, without building a new page.
    void show(std::string_view fixture) {
        screen.show(fixture);
        QCoreApplication::processEvents();
    }

    // Declared before updates: members are built in declaration order, so the counter exists when
    // the RecordingUpdater takes a reference to it.
    int checks = 0;
    Calls callsWhenShown;  // what showing the page asked of the state
    ScreenFixture screen;
    UpdateController updates;
    AccountsPage page;
};

}  // namespace

class AccountsPageTests : public QObject {
    Q_OBJECT

private slots:
    void firstRunShowsEverySectionAndWhatIsStillNeeded() {
        PageFixture fixture("firstRun");
        QCOMPARE(fixture.page.windowTitle(), "Accounts");
        QStringList labels;
        // Collects the text of every WrapLabel on the page, so the headings and the lead sentence
        // can be looked up by content.
        for (const WrapLabel* label : fixture.page.findChildren<WrapLabel*>()) {
            labels << label->text();
        }
        for (const char* text : {"Accounts & permissions", "Get started", "Conversation sources", "Software",
                                 "Choose your Local AI setup, allow required Contacts access, then connect the "
                                 "conversation sources you want to review."}) {
            QVERIFY2(labels.contains(text), text);
        }
        // The cards stand in the order of the page: Local AI, Contacts, Messages, Gmail, updates.
        int previous = -1;
        for (const char* name : {"modelRow", "contactsRow", "messagesRow", "gmailRow", "updatesRow"}) {
            auto* card = fixture.page.findChild<QWidget*>(name);
            QVERIFY2(card, name);
            // Positions are mapped into the page's column, so cards with different parents can
            // still be ordered by their vertical position.
            const int y = card->mapTo(&fixture.page.column(), QPoint()).y();
            QVERIFY2(y > previous, name);
            previous = y;
        }
        // On first run only the Contacts row shows its step label.
        QVERIFY(!fixture.row("contactsRow").findChild<QWidget*>("stepLabel")->isHidden());
        QVERIFY(fixture.row("messagesRow").findChild<QWidget*>("stepLabel")->isHidden());
        QCOMPARE(fixture.button("contactsRow", "primaryButton").text(), "Allow Contacts");
        QVERIFY(!fixture.button("gmailRow", "primaryButton").isEnabled());
    }

    void rowsFollowTheStateInPlace() {
        PageFixture fixture("firstRun");
        // The pointer is kept across the state change to prove the row updates its widgets in
        // place.
        QPushButton* gmailButton = &fixture.button("gmailRow", "primaryButton");
        fixture.show("ready");
        QCOMPARE(&fixture.button("gmailRow", "primaryButton"), gmailButton);
        QCOMPARE(gmailButton->text(), "Refresh");
        QVERIFY(gmailButton->isEnabled());
        QVERIFY(fixture.detail("gmailRow").startsWith("sam.rivera@example.com \u00B7 "));
        QVERIFY(fixture.button("contactsRow", "primaryButton").isHidden());
        QCOMPARE(fixture.button("messagesRow", "primaryButton").text(), "Refresh");
        // A state change alone asks nothing of the state object.
        QVERIFY(fixture.screen.state.calls.empty());
    }

    void buttonsCallTheirOperations() {
        PageFixture fixture("contactsDenied");
        fixture.click("contactsRow", "primaryButton");
        fixture.click("contactsRow", "secondaryButton");
        fixture.click("messagesRow", "primaryButton");
        fixture.click("messagesRow", "secondaryButton");
        fixture.show("ready");
        fixture.click("messagesRow", "primaryButton");
        fixture.click("gmailRow", "primaryButton");
        fixture.click("gmailRow", "secondaryButton");
        // Every click's call is recorded in order in one list; the ready fixture gives both
        // refreshes a 30-day window.
        QCOMPARE(
            fixture.screen.state.calls,
            (Calls{"openContactsSettings()", "reconcileContactsPermission(true)", "openFullDiskAccess()",
                   "recheckMessagesPermission()", "refresh(messages, 30)", "refresh(gmail, 30)", "disconnectGmail()"}));
    }

    void connectGmailOpensTheGuideAndOnlyContinuingConnects() {
        PageFixture fixture("basicMode");
        QCOMPARE(fixture.button("gmailRow", "primaryButton").text(), "Connect Gmail");

        // Connect Gmail opens the guide and asks nothing of the state until the guide is answered.
        fixture.click("gmailRow", "primaryButton");
        GmailConnectionGuide* guide = fixture.page.connectionGuide();
        QVERIFY(guide && guide->isVisible());
        QVERIFY(fixture.screen.state.calls.empty());
        // Escape closes the guide without a call; only Return, which continues, reaches
        // connectGmail.
        QTest::keyClick(guide, Qt::Key_Escape);
        QVERIFY(!guide->isVisible());
        QVERIFY(fixture.screen.state.calls.empty());

        fixture.click("gmailRow", "primaryButton");
        guide = fixture.page.connectionGuide();
        QVERIFY(guide && guide->isVisible());
        QTest::keyClick(guide, Qt::Key_Return);
        QVERIFY(!guide->isVisible());
        QCOMPARE(fixture.screen.state.calls, Calls{"connectGmail()"});
    }

    // The client file is saved outside the program: without a client the row offers to read it again,
    // and every showing of the page reads it again too.
    void withoutAClientTheGmailRowAndEachShowingReadTheClientAgain() {
        PageFixture fixture("gmailUnavailable");
        // Showing the page already asked for one recheck before any click.
        QCOMPARE(fixture.callsWhenShown, Calls{"recheckGmailClient()"});
        QCOMPARE(fixture.detail("gmailRow"),
                 QString::fromStdString(*fixture.screen.state.state().gmailStatus.clientProblem));
        QPushButton& checkAgain = fixture.button("gmailRow", "primaryButton");
        QCOMPARE(checkAgain.text(), "Check Again");
        QVERIFY(checkAgain.isVisible() && checkAgain.isEnabled());
        QVERIFY(fixture.button("gmailRow", "secondaryButton").isHidden());
        fixture.click("gmailRow", "primaryButton");
        QCOMPARE(fixture.screen.state.calls, Calls{"recheckGmailClient()"});

        // Hiding and showing the page again adds a second recheck.
        fixture.page.hide();
        fixture.page.show();
        QCOMPARE(fixture.screen.state.calls, (Calls{"recheckGmailClient()", "recheckGmailClient()"}));

        fixture.show("basicMode");  // a client was found
        // The same button takes the new title once a client is found, because rows update in
        // place.
        QCOMPARE(checkAgain.text(), "Connect Gmail");
    }

    // Whose client the sign-in uses decides the guide's checks.
    void theGuideSpeaksOfTheUsersOwnAppForTheirOwnClient() {
        PageFixture fixture("basicMode");
        const QString shippedStep = "Step 1. Click Advanced. Google first explains that it has not verified Nudgerly.";
        const QString ownStep = "Step 1. Click Advanced. Google first explains that it has not verified your app.";
        // The sequence false, true, false shows the guide follows the status each time it opens,
        // including when it switches back.
        for (const bool usersOwn : {false, true, false}) {
            // Copies the current status so only usersOwnClient changes.
            GmailConnectionStatus status = fixture.screen.state.state().gmailStatus;
            status.usersOwnClient = usersOwn;
            fixture.screen.state.published().setGmailStatus(status);
            QCoreApplication::processEvents();
            fixture.click("gmailRow", "primaryButton");
            GmailConnectionGuide* guide = fixture.page.connectionGuide();
            QVERIFY(guide && guide->isVisible());
            QCOMPARE(guide->findChild<QWidget*>("step1")->accessibleName(), usersOwn ? ownStep : shippedStep);
            QTest::keyClick(guide, Qt::Key_Escape);
            QVERIFY(!guide->isVisible());
        }
        // Escaping every time means no connect was ever requested.
        QVERIFY(fixture.screen.state.calls.empty());
    }

    void cancelAuthorizationAsksTheState() {
        PageFixture fixture("gmailAuthorizing");
        QCOMPARE(fixture.button("gmailRow", "primaryButton").text(), "Cancel authorization");
        fixture.click("gmailRow", "primaryButton");
        QCOMPARE(fixture.screen.state.calls, Calls{"cancelGmailAuthorization()"});
    }

    void checkNowAsksTheUpdaterEveryTime() {
        // With no answer from the updater the checks run but no dialog appears.
        PageFixture quiet("ready");
        quiet.click("updatesRow", "primaryButton");
        quiet.click("updatesRow", "primaryButton");
        QCOMPARE(quiet.checks, 2);
        QVERIFY(!quiet.page.findChild<ConfirmDialog*>());

        // With an answer, a single click shows it word for word in a ConfirmDialog.
        PageFixture answering("ready",
                              "Nudgerly 1.4 (27) is installed. Updates come from your system's package manager.");
        answering.click("updatesRow", "primaryButton");
        auto* answer = answering.page.findChild<ConfirmDialog*>();
        QVERIFY(answer && answer->isVisible());
        QCOMPARE(answer->informativeText(),
                 "Nudgerly 1.4 (27) is installed. Updates come from your system's package manager.");
        QCOMPARE(answering.checks, 1);
        answer->close();
    }

    void twoPagesOnOneStateBothFollowIt() {
        PageFixture fixture("firstRun");
        // A second page on the same state and controller is never shown, yet its rows must still
        // follow the state change.
        AccountsPage settings(fixture.screen.state, fixture.updates);
        fixture.show("contactsDenied");
        for (AccountsPage* page : {&fixture.page, &settings}) {
            auto* contacts = page->findChild<PermissionRow*>("contactsRow");
            QCOMPARE(contacts->findChild<QPushButton*>("primaryButton")->text(), "Ask Again");
            // Checks the model row's text as well as the Contacts button on both pages.
            QCOMPARE(page->findChild<LocalAIModelRow*>("modelRow")->findChild<WrapLabel*>("modelDetail")->text(),
                     "Lower-accuracy Basic Mode is active. Allow required Contacts access below to continue, or "
                     "download the selected model for full Local AI classification.");
        }
    }
};

NUDGERLY_UI_TEST(AccountsPageTests);

}  // namespace nudgerly::test

#include "AccountsPageTests.moc"
