/*
 * Tests the modal guide shown before Gmail sign-in: its fixed size and scrolling, its texts for
 * the shipped client and for the user's own client, the accessible names of its three steps, and
 * how each way of answering reaches exactly one of two callbacks. openGuide builds a guide whose
 * continue and cancel callbacks count calls in the test object's fields, parents it to a given
 * window, shows the window and opens the guide. The continue callback also records whether the
 * guide was still visible, which shows the guide has closed before continuing. init resets the
 * counters before each test.
 */
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "ui/UiTest.h"
#include "ui/accounts/GmailConnectionGuide.h"
#include "ui/kit/SymbolLabel.h"

namespace nudgerly::test {

class GmailConnectionGuideTests : public QObject {
    Q_OBJECT

private:
    using Client = GmailConnectionGuide::Client;

    // Counted by the guide's continue and cancel callbacks; init sets both back to zero.
    int continued = 0;
    int cancelled = 0;
    // Set by the continue callback; it starts true so a callback that never runs fails the check
    // that expects false.
    bool visibleWhenAnswered = true;

    // A guide over a window of its own, open as the accounts page opens it.
    std::unique_ptr<GmailConnectionGuide> openGuide(QWidget& window,
                                                    GmailConnectionGuide::Client client = Client::shipped) {
        auto guide = std::make_unique<GmailConnectionGuide>(
            client,
            [this, &window] {
                ++continued;
                // The callback is made before the guide exists, so it finds the guide as the
                // window's child instead of capturing it.
                visibleWhenAnswered = window.findChild<GmailConnectionGuide*>()->isVisible();
            },
            [this] { ++cancelled; }, &window);
        window.show();
        // Opens the guide window-modal over the already shown window, in the same way the accounts
        // page opens it.
        guide->open();
        return guide;
    }

    // Collects both QLabel and SymbolLabel texts, since the guide's sentences are spread over both
    // kinds of label.
    QStringList texts(const QWidget& guide) {
        QStringList list;
        for (const QLabel* label : guide.findChildren<QLabel*>()) {
            list << label->text();
        }
        for (const SymbolLabel* label : guide.findChildren<SymbolLabel*>()) {
            list << label->text();
        }
        return list;
    }

private slots:
    void init() {
        continued = cancelled = 0;
        visibleWhenAnswered = true;
    }

    void keepsItsSizeAndScrollsItsText() {
        QWidget window;
        window.resize(400, 300);  // smaller than the guide
        const auto guide = openGuide(window);
        // Minimum and maximum are equal, so the dialog keeps one size and its text scrolls instead
        // of growing.
        QCOMPARE(guide->size(), QSize(590, 610));
        QCOMPARE(guide->minimumSize(), guide->maximumSize());
        QVERIFY(guide->isModal() && guide->windowModality() == Qt::WindowModal);
        auto* scroll = guide->findChild<QScrollArea*>("guideScroll");
        QVERIFY(scroll);
        // The steps sit inside the scroll area while the continue button sits outside it.
        QVERIFY(scroll->widget()->isAncestorOf(guide->findChild<QWidget*>("step3")));
        QVERIFY(!scroll->widget()->isAncestorOf(guide->findChild<QPushButton*>("continueButton")));
    }

    void saysWhatToCheckAndHowToPassTheWarning() {
        QWidget window;
        const auto guide = openGuide(window);
        const QStringList shown = texts(*guide);
        for (const QString& text : {
                 QStringLiteral("Before you connect Gmail"),
                 QStringLiteral("Google may show an unverified-app warning while Nudgerly\u2019s review is still in "
                                "progress."),
                 QStringLiteral("Continue only after checking these details"),
                 QStringLiteral("If anything is different, close the Google page and cancel authorization in "
                                "Nudgerly."),
                 QStringLiteral("Verify first"),
                 QStringLiteral("You installed Nudgerly from the official Nudgerly website."),
                 QStringLiteral("The browser address starts with https://accounts.google.com."),
                 QStringLiteral("The app name is Nudgerly."),
                 QStringLiteral("The requested Gmail permission is read-only."),
                 QStringLiteral("If Google shows the warning"),
                 QStringLiteral("Click \u201CGo to Nudgerly (unsafe)\u201D only if the checks above match."),
                 QStringLiteral("Nudgerly can read Gmail messages for your private queue. It cannot send, delete, "
                                "archive, relabel, or mark email as read."),
             }) {
            QVERIFY2(shown.contains(text), qPrintable(text));
        }
        // The warning box and the continue button carry style properties that are checked by name.
        QCOMPARE(guide->findChild<QWidget*>("warningBox")->property("tone").toString(), "orange");
        QCOMPARE(guide->findChild<QPushButton*>("cancelButton")->text(), "Cancel");
        QCOMPARE(guide->findChild<QPushButton*>("continueButton")->text(), "Continue to Google");
        QVERIFY(guide->findChild<QPushButton*>("continueButton")->property("prominent").toBool());
    }

    void eachStepIsOneNamedElement() {
        QWidget window;
        const auto guide = openGuide(window);
        // Each step carries its full sentence as one accessible name, so it is read out as a
        // single element.
        QCOMPARE(guide->findChild<QWidget*>("step1")->accessibleName(),
                 "Step 1. Click Advanced. Google first explains that it has not verified Nudgerly.");
        QCOMPARE(guide->findChild<QWidget*>("step2")->accessibleName(),
                 "Step 2. Click \u201CGo to Nudgerly (unsafe)\u201D only if the checks above match. Do not use this "
                 "bypass for an unfamiliar app.");
        QCOMPARE(guide->findChild<QWidget*>("step3")->accessibleName(),
                 "Step 3. Review the permission, then continue. Approve only read-only Gmail access.");
    }

    // With the user's own client Google names the user's app, so the checks and steps speak of it; the
    // rest of the guide is the same.
    void withTheUsersOwnClientTheChecksNameTheirApp() {
        QWidget window;
        const auto guide = openGuide(window, Client::usersOwn);
        const QStringList shown = texts(*guide);
        for (const QString& text : {
                 QStringLiteral("Google may show an unverified-app warning for an OAuth client it has not reviewed."),
                 QStringLiteral("The client file is one you made in your own Google Cloud project."),
                 QStringLiteral("The browser address starts with https://accounts.google.com."),
                 QStringLiteral("The app name is the one on your project\u2019s OAuth consent screen."),
                 QStringLiteral("The requested Gmail permission is read-only."),
                 QStringLiteral("Google first explains that it has not verified your app."),
                 QStringLiteral("Click \u201CGo to \u2026 (unsafe)\u201D, where \u2026 is your app\u2019s name, only "
                                "if the checks above match."),
                 QStringLiteral("If anything is different, close the Google page and cancel authorization in "
                                "Nudgerly."),
             }) {
            QVERIFY2(shown.contains(text), qPrintable(text));
        }
        // No label may keep wording that presents Nudgerly as the app Google names.
        for (const QString& text : shown) {
            QVERIFY2(!text.contains("Nudgerly\u2019s review") && !text.contains("official Nudgerly") &&
                         !text.contains("Go to Nudgerly") && !text.contains("verified Nudgerly"),
                     qPrintable(text));
        }
        QCOMPARE(guide->findChild<QWidget*>("step1")->accessibleName(),
                 "Step 1. Click Advanced. Google first explains that it has not verified your app.");
        QCOMPARE(guide->findChild<QWidget*>("step2")->accessibleName(),
                 "Step 2. Click \u201CGo to \u2026 (unsafe)\u201D, where \u2026 is your app\u2019s name, only if the "
                 "checks above match. Do not use this bypass for an unfamiliar app.");
    }

    void returnContinuesOnceAfterTheGuideCloses() {
        QWidget window;
        const auto guide = openGuide(window);
        // Focus on Cancel still lets Return continue, so Return is bound to continuing and not to
        // the focused button.
        guide->findChild<QPushButton*>("cancelButton")->setFocus();  // wherever the focus is
        QTest::keyClick(guide.get(), Qt::Key_Return);
        QCOMPARE(continued, 1);
        QCOMPARE(cancelled, 0);
        QVERIFY(!visibleWhenAnswered);
        QVERIFY(!guide->isVisible());
        // A later accept or reject changes no counter: the guide passes on only its first answer.
        guide->accept();  // a second answer is not passed on
        guide->reject();
        QCOMPARE(continued, 1);
        QCOMPARE(cancelled, 0);
    }

    void continueButtonContinues() {
        QWidget window;
        const auto guide = openGuide(window);
        QTest::mouseClick(guide->findChild<QPushButton*>("continueButton"), Qt::LeftButton);
        QCOMPARE(continued, 1);
        QCOMPARE(cancelled, 0);
    }

    void escapeCancelButtonAndClosingAllCancel() {
        // Escape, the Cancel button and closing the window are each tried on a fresh guide, and
        // each must cancel exactly once.
        for (int way = 0; way < 3; ++way) {
            // Called by hand because all three ways run inside one slot, which init would
            // otherwise reset only once.
            init();
            QWidget window;
            const auto guide = openGuide(window);
            if (way == 0) {
                QTest::keyClick(guide.get(), Qt::Key_Escape);
            } else if (way == 1) {
                QTest::mouseClick(guide->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
            } else {
                guide->close();
            }
            QCOMPARE(cancelled, 1);
            QCOMPARE(continued, 0);
            QVERIFY(!guide->isVisible());
        }
    }
};

NUDGERLY_UI_TEST(GmailConnectionGuideTests);

}  // namespace nudgerly::test

#include "GmailConnectionGuideTests.moc"
