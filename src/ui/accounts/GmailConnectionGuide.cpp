/*
 * Builds the dialog shown before the Gmail sign-in: a scrolling column with a warning, a checklist
 * and numbered steps, above a bar with Cancel and Continue to Google. guideTexts picks one of two
 * text sets, depending on whether the client is the user's own or the shipped one; lines common to
 * both are held once as constants. Every way of closing goes through done, which calls the
 * continue action for an accepted result and the cancel action for any other, at most once per
 * dialog; the page supplies the actions and does not wait for them.
 */
#include "ui/accounts/GmailConnectionGuide.h"

#include <array>

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/kit/Divider.h"
#include "ui/kit/Look.h"
#include "ui/kit/RoundedBox.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/WrapLabel.h"

namespace nudgerly {
namespace {

// The title is drawn in semibold with the detail in a softer tone under it, and both are read out
// together in the step's accessible name.
struct Step {
    QString title;
    QString detail;
};

// The texts that name the app whose client the sign-in uses.
struct GuideTexts {
    QString warning;
    // The builder loops over these arrays, so their sizes fix how many checks and steps are shown.
    std::array<QString, 4> checks;
    std::array<Step, 3> steps;
};

// These four are shared by both text sets, so a change here shows for both clients.
const QString browserCheck = QStringLiteral("The browser address starts with https://accounts.google.com.");
const QString permissionCheck = QStringLiteral("The requested Gmail permission is read-only.");
const Step reviewStep{QStringLiteral("Review the permission, then continue."),
                      QStringLiteral("Approve only read-only Gmail access.")};
const QString bypassDetail = QStringLiteral("Do not use this bypass for an unfamiliar app.");

GuideTexts guideTexts(GmailConnectionGuide::Client client) {
    if (client == GmailConnectionGuide::Client::usersOwn) {
        // Google shows the name on the user's own consent screen, so the checks cannot name Nudgerly.
        return {
            .warning =
                QStringLiteral("Google may show an unverified-app warning for an OAuth client it has not reviewed."),
            .checks = {QStringLiteral("The client file is one you made in your own Google Cloud project."),
                       browserCheck,
                       QStringLiteral("The app name is the one on your project\u2019s OAuth consent screen."),
                       permissionCheck},
            .steps = {Step{QStringLiteral("Click Advanced."),
                           QStringLiteral("Google first explains that it has not verified your app.")},
                      Step{QStringLiteral("Click \u201CGo to \u2026 (unsafe)\u201D, where \u2026 is your app\u2019s "
                                          "name, only if the checks above match."),
                           bypassDetail},
                      reviewStep},
        };
    }
    // The shipped client's set, chosen for any client that is not the user's own.
    return {
        .warning = QStringLiteral("Google may show an unverified-app warning while Nudgerly\u2019s review is still in "
                                  "progress."),
        .checks = {QStringLiteral("You installed Nudgerly from the official Nudgerly website."), browserCheck,
                   QStringLiteral("The app name is Nudgerly."), permissionCheck},
        .steps = {Step{QStringLiteral("Click Advanced."),
                       QStringLiteral("Google first explains that it has not verified Nudgerly.")},
                  Step{QStringLiteral("Click \u201CGo to Nudgerly (unsafe)\u201D only if the checks above match."),
                       bypassDetail},
                  reviewStep},
    };
}

// The step's number in white on a blue disc. Screen readers skip it: the step's name says the number.
class StepBadge : public QWidget {
public:
    // Width and height are equal, so the ellipse drawn over the whole rectangle is a circle.
    StepBadge(int number, QWidget* parent) : QWidget(parent), number_(QString::number(number)) { setFixedSize(22, 22); }

protected:
    // The disc fills the widget and the number is centred on it in the bold caption font; no pen
    // is set while the disc is drawn, so it has no outline.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Look::color(Tone::blue));
        painter.drawEllipse(rect());
        painter.setPen(Qt::white);
        painter.setFont(fontFor(TextStyle::caption, FontWeight::bold));
        painter.drawText(rect(), Qt::AlignCenter, number_);
    }

private:
    QString number_;
};

// A weight is set only when one is given; otherwise the label keeps the weight the style gives it
// in WrapLabel.
WrapLabel* label(const QString& text, TextStyle style, Tone tone, QWidget* parent,
                 std::optional<FontWeight> weight = std::nullopt) {
    auto* result = new WrapLabel(style, tone, parent);
    if (weight) {
        result->setTextStyle(style, weight);
    }
    result->setText(text);
    return result;
}

// Zero margins let a nested column line up with the edges of the layout that holds it.
QVBoxLayout* column(int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

GmailConnectionGuide::GmailConnectionGuide(Client client, std::function<void()> onContinue,
                                           std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), onContinue_(std::move(onContinue)), onCancel_(std::move(onCancel)) {
    setWindowTitle(QStringLiteral("Connect Gmail"));
    // Window-modal blocks only the window the guide belongs to, not the whole program.
    setWindowModality(Qt::WindowModal);
    // The dialog keeps one size; longer text scrolls inside the scroll area instead of growing the
    // dialog.
    setFixedSize(fixedSize);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("guideScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // no stop that shows nothing; the buttons are the stops
    // The content is sized to the viewport's width with no horizontal bar, so long lines wrap
    // instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildGuideText(client));
    // Stretch 1 gives the scroll area all the spare height, while the divider and the button bar
    // keep their natural heights.
    page->addWidget(scroll, 1);
    page->addWidget(new Divider(Qt::Horizontal, this));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    bar->setSpacing(10);
    bar->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);  // Return continues wherever the focus is
    auto* proceed = new QPushButton(QStringLiteral("Continue to Google"), this);
    proceed->setObjectName(QStringLiteral("continueButton"));
    proceed->setAutoDefault(false);
    // As the default button, Continue is the one Return presses.
    proceed->setDefault(true);
    Look::setProminent(*proceed);
    // Both buttons end in done, by way of reject and accept, where the answer is chosen.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(proceed, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(cancel);
    bar->addWidget(proceed);
    page->addLayout(bar);
}

QWidget* GmailConnectionGuide::buildGuideText(Client client) {
    const GuideTexts texts = guideTexts(client);
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(20);

    auto* titleBlock = column(6);
    titleBlock->addWidget(label(QStringLiteral("Before you connect Gmail"), TextStyle::title2, Tone::primary, content,
                                FontWeight::semibold));
    titleBlock->addWidget(label(texts.warning, TextStyle::subheadline, Tone::secondary, content));
    stack->addLayout(titleBlock);

    auto* warning = new RoundedBox(content);
    warning->setObjectName(QStringLiteral("warningBox"));
    warning->setFill(Tone::orange, 0.08);
    warning->setCornerRadius(8);
    auto* warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(14, 14, 14, 14);
    warningRow->setSpacing(12);
    auto* shield = new SymbolView("exclamationmark.shield.fill", Tone::orange,
                                  Symbols::sizeForText(metricsOf(TextStyle::title3).pixelSize), warning);
    warningRow->addWidget(shield, 0, Qt::AlignTop);
    auto* warningTexts = column(4);
    warningTexts->addWidget(label(QStringLiteral("Continue only after checking these details"), TextStyle::headline,
                                  Tone::primary, warning));
    warningTexts->addWidget(label(QStringLiteral("If anything is different, close the Google page and cancel "
                                                 "authorization in Nudgerly."),
                                  TextStyle::subheadline, Tone::secondary, warning));
    warningRow->addLayout(warningTexts, 1);
    stack->addWidget(warning);

    auto* checklist = column(10);
    checklist->addWidget(label(QStringLiteral("Verify first"), TextStyle::headline, Tone::primary, content));
    // Each check becomes a wrapping line led by a check mark symbol.
    for (const QString& check : texts.checks) {
        auto* line = new SymbolLabel("checkmark.circle.fill", TextStyle::subheadline, Tone::primary,
                                     SymbolLabel::Lines::wrap, content);
        line->setText(check);
        checklist->addWidget(line);
    }
    stack->addLayout(checklist);
    stack->addWidget(new Divider(Qt::Horizontal, content));

    auto* instructions = column(12);
    instructions->addWidget(
        label(QStringLiteral("If Google shows the warning"), TextStyle::headline, Tone::primary, content));
    // Steps are numbered from 1, so their object names run "step1", "step2", "step3".
    int number = 0;
    for (const Step& step : texts.steps) {
        ++number;
        auto* item = new QWidget(content);
        item->setObjectName(QStringLiteral("step%1").arg(number));
        // For step 1 of either set this gives "Step 1. Click Advanced. Google first explains that
        // it has not verified …", where the ending depends on the set: the number fills %1, then
        // title and detail fill %2 and %3.
        item->setAccessibleName(stepAccessibleName(number, step.title, step.detail));
        auto* row = new QHBoxLayout(item);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new StepBadge(number, item), 0, Qt::AlignTop);
        auto* texts = column(2);
        texts->addWidget(label(step.title, TextStyle::subheadline, Tone::primary, item, FontWeight::semibold));
        texts->addWidget(label(step.detail, TextStyle::subheadline, Tone::secondary, item));
        row->addLayout(texts, 1);
        instructions->addWidget(item);
    }
    stack->addLayout(instructions);

    stack->addWidget(label(QStringLiteral("Nudgerly can read Gmail messages for your private queue. It cannot send, "
                                          "delete, archive, relabel, or mark email as read."),
                           TextStyle::footnote, Tone::secondary, content));
    // The stretch keeps the content at the top when it is shorter than the viewport.
    stack->addStretch(1);
    return content;
}

QString GmailConnectionGuide::stepAccessibleName(int number, const QString& title, const QString& detail) {
    return QStringLiteral("Step %1. %2 %3").arg(number).arg(title, detail);
}

void GmailConnectionGuide::done(int result) {
    // A later call, after the answer has been given, only closes the dialog and runs no action
    // again.
    if (answered_) {
        QDialog::done(result);
        return;
    }
    answered_ = true;
    // Taken out first: closing may delete the guide.
    const std::function<void()> answer = result == QDialog::Accepted ? onContinue_ : onCancel_;
    QDialog::done(result);
    // An action left empty, as the accounts page leaves the cancel action, is skipped.
    if (answer) {
        // The action runs from the local copy after the dialog has closed.
        answer();
    }
}

}  // namespace nudgerly
