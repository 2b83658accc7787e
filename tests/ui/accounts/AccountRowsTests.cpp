/*
 * Checks how the account rows turn published state into a PermissionRowSpec: its icon, title,
 * detail text, button titles, enabled and connected flags, and the primary and secondary
 * callbacks. Each test loads a named fixture into a ScreenFixture, overrides a few fields through
 * show, then builds a row with contactsRowSpec, messagesRowSpec, gmailRowSpec or updatesRowSpec
 * and compares the texts. Button callbacks run through press, which returns only the operation
 * names the fake state object records for that press. The data-driven tests switch on one blocking
 * condition at a time, to show that each one alone disables refresh or connect while the rest
 * still pass.
 */
#include <functional>

#include <QTest>

#include "platform/system/UserFolders.h"
#include "statefakes/ScreenFixture.h"
#include "ui/UiTest.h"
#include "ui/accounts/AccountRows.h"

namespace nudgerly::test {
namespace {

// Converts spec strings to QString so QCOMPARE can set them against plain string literals.
QString text(const std::string& value) {
    return QString::fromStdString(value);
}
// An absent value becomes a default-constructed QString, so optional titles and labels can be
// compared as text in the same way as required ones.
QString text(const std::optional<std::string>& value) {
    return value ? text(*value) : QString();
}

// The named state with `change` on top.
void show(ScreenFixture& screen, std::string_view fixture, const std::function<void(PublishedState&)>& change) {
    // Builds a new state from the named fixture at the screen clock's current time, so each call
    // starts from the fixture and not from changes made by an earlier call.
    PublishedState state = stateFixture(fixture, screen.clock.now());
    change(state);
    // The whole published state is replaced, not merged, so a field set by a previous show is not
    // kept unless `change` sets it again.
    screen.state.published().replaceAll(std::move(state));
}

// Presses a row's button and returns what the state object was asked to do.
std::vector<std::string> press(ScreenFixture& screen, const std::function<void()>& action) {
    // Clearing first keeps calls made by show or by earlier presses out of the result; an action
    // that asks nothing of the state returns an empty list.
    screen.state.calls.clear();
    action();
    return screen.state.calls;
}

using Calls = std::vector<std::string>;

}  // namespace

class AccountRowsTests : public QObject {
    Q_OBJECT

private slots:
    // All four permission values share the icon, title, step label and an enabled primary button;
    // only the detail, the connected flag and the buttons differ between them.
    void contactsRowFollowsThePermission() {
        ScreenFixture screen("basicMode");
        // Rebuilds basicMode with only the permission swapped and reads the spec from the screen
        // state, so each call sees one permission value on its own.
        const auto row = [&](ContactsPermission permission) {
            show(screen, "basicMode", [&](PublishedState& state) { state.contactsPermission = permission; });
            return contactsRowSpec(screen.state);
        };
        for (const auto permission : {ContactsPermission::notDetermined, ContactsPermission::granted,
                                      ContactsPermission::limited, ContactsPermission::denied}) {
            const PermissionRowSpec details = row(permission);
            QCOMPARE(text(details.icon), "person.crop.circle");
            QCOMPARE(text(details.title), "Contacts");
            QCOMPARE(text(details.stepLabel), "Contacts access \u00B7 Required");
            QVERIFY(details.primaryEnabled);
        }

        // Not yet determined: not connected, no secondary button, and a primary button that asks
        // the state for the Contacts request.
        PermissionRowSpec details = row(ContactsPermission::notDetermined);
        QCOMPARE(text(details.detail), "Required to identify people and filter unknown Messages senders.");
        QVERIFY(!details.connected);
        QCOMPARE(text(details.primaryTitle), "Allow Contacts");
        QVERIFY(!details.secondaryTitle);
        QCOMPARE(press(screen, details.primary), Calls{"requestContacts()"});

        details = row(ContactsPermission::granted);
        QCOMPARE(text(details.detail), "Required contact access is available.");  // not counted yet
        QVERIFY(details.connected && !details.primaryTitle && !details.secondaryTitle);
        // The detail names the folder with ~ for the home folder, so the book's folder is built
        // under the user's home to match that wording.
        const std::filesystem::path folder = UserFolders::home() / ".local/share/contacts";
        // Zero cards gives the empty-folder sentence, one card the singular and twelve the plural,
        // each appended to the base granted sentence.
        for (const auto& [cards, sentence] : std::vector<std::pair<std::size_t, QString>>{
                 {0, " No vCard files are in ~/.local/share/contacts yet."},
                 {1, " Names come from the vCard files in ~/.local/share/contacts (1 card)."},
                 {12, " Names come from the vCard files in ~/.local/share/contacts (12 cards)."}}) {
            show(screen, "basicMode", [&](PublishedState& state) {
                state.contactsPermission = ContactsPermission::granted;
                state.contactsBook = ContactsBook{.folder = folder, .cards = cards};
            });
            QCOMPARE(text(contactsRowSpec(screen.state).detail), "Required contact access is available." + sentence);
        }

        // Limited access still counts as connected and offers no buttons; only the detail explains
        // what limited means for unknown senders.
        details = row(ContactsPermission::limited);
        QCOMPARE(text(details.detail),
                 "Limited access is available. Unshared contacts are treated as unknown senders.");
        QVERIFY(details.connected && !details.primaryTitle && !details.secondaryTitle);

        // Denied: the primary opens the system settings and the secondary asks the state to
        // reconcile, passing true.
        details = row(ContactsPermission::denied);
        QCOMPARE(text(details.detail), "Required access was not granted. Enable Contacts to continue.");
        QVERIFY(!details.connected);
        QCOMPARE(text(details.primaryTitle), "Ask Again");
        QCOMPARE(text(details.secondaryTitle), "Check again");
        QCOMPARE(press(screen, details.primary), Calls{"openContactsSettings()"});
        QCOMPARE(press(screen, details.secondary), Calls{"reconcileContactsPermission(true)"});
    }

    // Messages has no permission to request; the row says where the database file must be and
    // offers to open the folder and check again.
    void messagesRowFollowsTheDatabase() {
        ScreenFixture screen("basicMode");
        show(screen, "basicMode", [](PublishedState& state) { state.messagesPermission = MessagesPermission::denied; });
        PermissionRowSpec details = messagesRowSpec(screen.state);
        QCOMPARE(text(details.icon), "message.fill");
        QCOMPARE(text(details.detail),
                 "Nudgerly reads the Messages database copied from a Mac. Put it at "
                 "~/Library/Messages/chat.db, then check again.");
        QCOMPARE(text(details.primaryTitle), "Open Messages Folder");
        // Unlike Contacts this row has no step label, and its primary stays enabled while not
        // connected so the folder can still be opened.
        QVERIFY(!details.connected && details.primaryEnabled && !details.stepLabel);
        QCOMPARE(press(screen, details.primary), Calls{"openFullDiskAccess()"});
        // The secondary callback is pressed here even though its title is not compared in this
        // case.
        QCOMPARE(press(screen, details.secondary), Calls{"recheckMessagesPermission()"});

        // A file there that is no Messages database: no refresh, the same ways to put one there.
        show(screen, "basicMode",
             [](PublishedState& state) { state.messagesPermission = MessagesPermission::notMessagesDatabase; });
        // Same buttons as the denied case; only the detail changes to say the file is present but
        // is not a Messages database.
        details = messagesRowSpec(screen.state);
        QCOMPARE(text(details.detail),
                 "~/Library/Messages/chat.db is not a Messages database. Copy it again from the Mac.");
        QVERIFY(!details.connected && details.primaryEnabled);
        QCOMPARE(text(details.primaryTitle), "Open Messages Folder");
        QCOMPARE(text(details.secondaryTitle), "Check again");
        QCOMPARE(press(screen, details.secondary), Calls{"recheckMessagesPermission()"});

        // messagesPermission is left as the basicMode fixture has it, and the three lookbacks
        // differ, so the 60 in the expected call shows which window the Messages refresh uses.
        show(screen, "basicMode", [](PublishedState& state) {
            state.refreshLookbacks = {LookbackWindow::three, LookbackWindow::sixty, LookbackWindow::ninety};
        });
        details = messagesRowSpec(screen.state);
        // The detail ends with the state's own last-refresh label, so the expected text is read
        // from the state and no time is hard-coded.
        QCOMPARE(text(details.detail),
                 "Messages database found \u00B7 " + text(screen.state.lastRefreshLabel(ReviewSource::messages)));
        // Once connected the row offers a single Refresh button and no Check again.
        QVERIFY(details.connected && details.primaryEnabled && !details.secondaryTitle);
        QCOMPARE(text(details.primaryTitle), "Refresh");
        QCOMPARE(press(screen, details.primary), Calls{"refresh(messages, 60)"});  // the Messages window's days
    }

    // One row per blocking condition plus a baseline; the failing index picks the matching entry
    // of `failures`, and -1 applies none of them.
    void sourceRefreshFailsAtEachTestInTurn_data() {
        QTest::addColumn<int>("failing");
        QTest::newRow("all pass") << -1;
        QTest::newRow("contacts not determined") << 0;
        QTest::newRow("contacts denied") << 1;
        QTest::newRow("model choice needed") << 2;
        QTest::newRow("source refreshing") << 3;
        QTest::newRow("switching model") << 4;
        QTest::newRow("removing model") << 5;
    }

    void sourceRefreshFailsAtEachTestInTurn() {
        QFETCH(int, failing);
        // The order must match the rows of the _data slot; the fourth entry takes the source so
        // each source is blocked by its own refresh.
        const std::vector<std::function<void(PublishedState&, ReviewSource)>> failures{
            [](PublishedState& s, ReviewSource) { s.contactsPermission = ContactsPermission::notDetermined; },
            [](PublishedState& s, ReviewSource) { s.contactsPermission = ContactsPermission::denied; },
            [](PublishedState& s, ReviewSource) { s.needsModelChoice = true; },
            [](PublishedState& s, ReviewSource source) { s.refreshingSources = {source}; },
            [](PublishedState& s, ReviewSource) { s.isSwitchingModel = true; },
            [](PublishedState& s, ReviewSource) { s.isRemovingModel = true; },
        };
        ScreenFixture screen;
        // Both sources run under the same failure, so every blocker must disable Messages and
        // Gmail alike.
        for (const ReviewSource source : {ReviewSource::messages, ReviewSource::gmail}) {
            show(screen, "ready", [&](PublishedState& state) {
                // The ready fixture's permission is replaced with limited first, so the baseline
                // row also shows that limited Contacts access does not block a refresh.
                state.contactsPermission = ContactsPermission::limited;  // limited access is usable too
                if (failing >= 0) {
                    failures[static_cast<std::size_t>(failing)](state, source);
                }
            });
            // canRefreshSource and the row's enabled flag are checked against the same
            // expectation, so the button and the predicate agree in every row.
            QCOMPARE(canRefreshSource(screen.state.state(), source), failing < 0);
            const PermissionRowSpec details =
                source == ReviewSource::messages ? messagesRowSpec(screen.state) : gmailRowSpec(screen.state, {});
            QCOMPARE(text(details.primaryTitle), "Refresh");
            QCOMPARE(details.primaryEnabled, failing < 0);
        }
    }

    // refreshingSources blocks only the sources it lists: each source stays refreshable while the
    // other one refreshes.
    void oneSourceRefreshingLeavesTheOtherRefreshable() {
        ScreenFixture screen;
        show(screen, "ready", [](PublishedState& state) { state.refreshingSources = {ReviewSource::messages}; });
        QVERIFY(!messagesRowSpec(screen.state).primaryEnabled);
        QVERIFY(gmailRowSpec(screen.state, {}).primaryEnabled);
        show(screen, "ready", [](PublishedState& state) { state.refreshingSources = {ReviewSource::gmail}; });
        QVERIFY(messagesRowSpec(screen.state).primaryEnabled);
        QVERIFY(!gmailRowSpec(screen.state, {}).primaryEnabled);
    }

    void gmailRowTakesTheFirstMatchingState() {
        ScreenFixture screen;
        // Counts calls of the guide callback passed to gmailRowSpec, which case 4 shows is the
        // only thing Connect Gmail does on this row.
        int guides = 0;
        const auto row = [&](const std::function<void(PublishedState&)>& change) {
            show(screen, "ready", change);
            return gmailRowSpec(screen.state, [&guides] { ++guides; });
        };

        // 1. Connected wins over everything, with the address or a stand-in for it.
        PermissionRowSpec details = row([](PublishedState& state) {
            state.isDisconnectingGmail = true;
            state.gmailAuthorizationInProgress = true;
            state.refreshLookbacks.gmail = LookbackWindow::three;
        });
        // Read after the row is built so the label comes from the same state the row was built
        // from.
        const QString lastRefresh = text(screen.state.lastRefreshLabel(ReviewSource::gmail));
        QCOMPARE(text(details.icon), "envelope.fill");
        QCOMPARE(text(details.title), "Gmail");
        QVERIFY(!details.stepLabel);
        QCOMPARE(text(details.detail), "sam.rivera@example.com \u00B7 " + lastRefresh);
        QVERIFY(details.connected);
        QCOMPARE(text(details.primaryTitle), "Refresh");
        QCOMPARE(text(details.secondaryTitle), "Disconnect");
        // The 3 in the call comes from the Gmail lookback set above, not from the fixture's
        // default.
        QCOMPARE(press(screen, details.primary), Calls{"refresh(gmail, 3)"});
        QCOMPARE(press(screen, details.secondary), Calls{"disconnectGmail()"});
        // Without an address the detail falls back to the read-only sentence; the refresh label is
        // kept.
        details = row([](PublishedState& state) { state.gmailStatus.email.reset(); });
        QCOMPARE(text(details.detail), "Connected with read-only access \u00B7 " + lastRefresh);

        // 2. Disconnecting wins over signing in.
        details = row([](PublishedState& state) {
            state.gmailStatus.connected = false;
            state.isDisconnectingGmail = true;
            state.gmailAuthorizationInProgress = true;
        });
        QCOMPARE(text(details.detail), "Removing Nudgerly's saved Gmail authorization.");
        // While disconnecting the row shows no button at all, although primaryEnabled stays true.
        QVERIFY(!details.connected && !details.primaryTitle && !details.secondaryTitle && details.primaryEnabled);

        // 3. Signing in.
        details = row([](PublishedState& state) {
            state.gmailStatus.connected = false;
            state.gmailAuthorizationInProgress = true;
        });
        // With sign-in in progress the only action offered is to cancel it.
        QCOMPARE(text(details.detail),
                 "Waiting for Google sign-in. If no browser window appeared, cancel this attempt and try again.");
        QCOMPARE(text(details.primaryTitle), "Cancel authorization");
        QVERIFY(!details.connected && details.primaryEnabled && !details.secondaryTitle);

        // 4. Configured: the guide opens, nothing else happens yet.
        details = row([](PublishedState& state) { state.gmailStatus.connected = false; });
        QCOMPARE(text(details.detail), "Ready to request read-only Gmail access.");
        QCOMPARE(text(details.primaryTitle), "Connect Gmail");
        QVERIFY(!details.connected && details.primaryEnabled);
        // The press records no call on the state; its only effect is the guide counter below.
        QCOMPARE(press(screen, details.primary), Calls{});
        QCOMPARE(guides, 1);
        // Contacts not yet determined keeps Connect Gmail shown but disabled, and the detail names
        // the Contacts step that is missing.
        details = row([](PublishedState& state) {
            state.gmailStatus.connected = false;
            state.contactsPermission = ContactsPermission::notDetermined;
        });
        QCOMPARE(text(details.detail), "Grant Contacts access before connecting Gmail.");
        QVERIFY(!details.primaryEnabled);

        // 5. No usable client: the source's sentence about the client file, and a check of it once saved.
        details = row([](PublishedState& state) { state.gmailStatus = {.clientProblem = "Save a client file."}; });
        QCOMPARE(text(details.detail), "Save a client file.");
        QCOMPARE(text(details.primaryTitle), "Check Again");
        QVERIFY(!details.connected && details.primaryEnabled && !details.secondaryTitle);
        QCOMPARE(press(screen, details.primary), Calls{"recheckGmailClient()"});
    }

    // The same blockers as for refresh, plus deleting local data; the order of the rows must match
    // `failures` below.
    void connectFailsAtEachTestInTurn_data() {
        QTest::addColumn<int>("failing");
        QTest::newRow("all pass") << -1;
        QTest::newRow("contacts not determined") << 0;
        QTest::newRow("contacts denied") << 1;
        QTest::newRow("model choice needed") << 2;
        QTest::newRow("gmail refreshing") << 3;
        QTest::newRow("deleting local data") << 4;
        QTest::newRow("switching model") << 5;
        QTest::newRow("removing model") << 6;
    }

    void connectFailsAtEachTestInTurn() {
        QFETCH(int, failing);
        const std::vector<std::function<void(PublishedState&)>> failures{
            [](PublishedState& s) { s.contactsPermission = ContactsPermission::notDetermined; },
            [](PublishedState& s) { s.contactsPermission = ContactsPermission::denied; },
            [](PublishedState& s) { s.needsModelChoice = true; },
            [](PublishedState& s) { s.refreshingSources = {ReviewSource::gmail}; },
            [](PublishedState& s) { s.isDeletingLocalData = true; },
            [](PublishedState& s) { s.isSwitchingModel = true; },
            [](PublishedState& s) { s.isRemovingModel = true; },
        };
        ScreenFixture screen;
        show(screen, "basicMode", [&](PublishedState& state) {
            state.refreshingSources = {ReviewSource::messages};  // another source's refresh is no obstacle
            if (failing >= 0) {
                failures[static_cast<std::size_t>(failing)](state);
            }
        });
        // canConnectGmail and the Connect Gmail button's enabled flag must agree for each row of
        // the table.
        QCOMPARE(canConnectGmail(screen.state), failing < 0);
        // A do-nothing guide callback; this test only reads the spec.
        const PermissionRowSpec details = gmailRowSpec(screen.state, [] {});
        QCOMPARE(text(details.primaryTitle), "Connect Gmail");
        QCOMPARE(details.primaryEnabled, failing < 0);
    }

    void cancelAuthorizationAsksTheStateOnceAndOnlyWhileSigningIn() {
        // The gmailAuthorizing fixture starts with sign-in in progress, so the primary button is
        // the cancel one.
        ScreenFixture screen("gmailAuthorizing");
        const PermissionRowSpec details = gmailRowSpec(screen.state, {});
        QCOMPARE(press(screen, details.primary), Calls{"cancelGmailAuthorization()"});
        // The page leaves the status texts to the state object.
        QCOMPARE(text(screen.state.state().activity), "Waiting for Google sign-in");
        QVERIFY(!screen.state.state().errorMessage);

        // The sign-in ended on its own before the press: nothing to do.
        screen.state.published().setGmailAuthorizationInProgress(false);
        QCOMPARE(press(screen, details.primary), Calls{});
    }

    // updatesRowSpec takes the version text and the check callback directly and reads no screen
    // state.
    void updatesRowNamesTheVersionAndChecksOnRequest() {
        int checks = 0;
        const PermissionRowSpec details = updatesRowSpec("Nudgerly 1.4 (27)", [&checks] { ++checks; });
        QCOMPARE(text(details.icon), "arrow.triangle.2.circlepath");
        QCOMPARE(text(details.title), "Software updates");
        QCOMPARE(text(details.detail), "Nudgerly 1.4 (27) \u00B7 Updates come from your package manager");
        QVERIFY(details.connected && details.primaryEnabled && !details.secondaryTitle && !details.stepLabel);
        QCOMPARE(text(details.primaryTitle), "Check Now");
        // Two presses run two checks; the row does not hold back a repeated check.
        details.primary();
        details.primary();
        QCOMPARE(checks, 2);
    }
};

NUDGERLY_UI_TEST(AccountRowsTests);

}  // namespace nudgerly::test

#include "AccountRowsTests.moc"
