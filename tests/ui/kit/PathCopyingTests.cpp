#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QTextLayout>

#include "ui/UiTest.h"
#include "ui/kit/ConfirmDialog.h"
#include "ui/kit/CopyableLabel.h"
#include "ui/kit/PathText.h"

namespace nudgerly::test {
namespace {

const QString sentence = QStringLiteral(
    "Nudgerly reads the Messages database copied from a Mac. Put it at "
    "/home/ann-marie/Library/Messages/chat-backup-2024-05.db, then check again.");
const QString fileName = QStringLiteral("chat-backup-2024-05.db");

// Where the lines of `text` end when laid out `width` wide in `font`, as a label lays it out.
QStringList lines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList found;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        found << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return found;
}

// Whether the file name is cut between two lines: no line holds it whole.
bool cutsTheFileName(const QStringList& shown) {
    return std::ranges::none_of(shown, [](const QString& line) { return withoutJoiners(line).contains(fileName); });
}

// Selects all of the label's text as a person does, then copies it with Ctrl+C.
QString copiedFrom(QLabel& label) {
    QApplication::clipboard()->clear();
    label.setFocus();
    label.setSelection(0, static_cast<int>(label.text().size()));
    QTest::keyClick(&label, Qt::Key_C, Qt::ControlModifier);
    return QApplication::clipboard()->text();
}

}  // namespace

// Texts that name a file to act on: selectable, copied as given, and never broken inside a file name.
class PathCopyingTests : public QObject {
    Q_OBJECT

private slots:
    void aPathBreaksOnlyBetweenItsFolders() {
        const QFont font = QApplication::font();
        bool cutWithout = false;
        for (int width = 60; width <= 600; width += 7) {
            QVERIFY2(!cutsTheFileName(lines(withWholeFileNames(sentence), font, width)),
                     qPrintable(QString::number(width)));
            cutWithout = cutWithout || cutsTheFileName(lines(sentence, font, width));
        }
        QVERIFY(cutWithout);  // the line breaker alone would cut it at its hyphens
        QCOMPARE(withoutJoiners(withWholeFileNames(sentence)), sentence);
    }

    void aCopyableLabelIsSelectedAndCopiedAsGiven() {
        CopyableLabel label;
        label.setSentence(sentence);
        label.resize(160, label.heightForWidth(160));
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QVERIFY(label.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QVERIFY(label.textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
        QCOMPARE(label.sentence(), sentence);
        QCOMPARE(label.accessibleName(), sentence);
        QCOMPARE(copiedFrom(label), sentence);
    }

    void anAlertsMessageIsSelectedAndCopiedAsGiven() {
        ConfirmDialog dialog("Nudgerly", sentence, {{.title = "OK", .role = ConfirmButton::Role::cancel}});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* message = dialog.findChild<QLabel*>("qt_msgbox_informativelabel");
        QVERIFY(message && message->isVisible());
        QVERIFY(message->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QCOMPARE(dialog.message(), sentence);
        QCOMPARE(message->accessibleName(), sentence);
        QCOMPARE(copiedFrom(*message), sentence);
        QVERIFY(!cutsTheFileName(lines(message->text(), message->font(), message->contentsRect().width())));

        dialog.setTexts("Nudgerly", "Put it at ~/Library/Messages/chat.db.");
        QCOMPARE(dialog.message(), "Put it at ~/Library/Messages/chat.db.");
        QCOMPARE(copiedFrom(*message), "Put it at ~/Library/Messages/chat.db.");
    }
};

NUDGERLY_UI_TEST(PathCopyingTests);

}  // namespace nudgerly::test

#include "PathCopyingTests.moc"
