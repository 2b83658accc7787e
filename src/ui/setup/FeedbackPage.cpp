/*
 * Builds a feedback form with type and area pickers, a required text editor, a diagnostics toggle
 * and a send row, and sends the report on a background executor. The page's state is four fields:
 * isSubmitting_, submissionError_, submittedID_ and reportID_. Each change to them is followed by
 * sync(), which works out the banner, status line, button text and enabled state, tooltip and
 * spinner from them alone. submit() builds a FeedbackSubmission and hands it to the executor,
 * whose worker posts the outcome back through the main queue to finishSubmission(), which records
 * either a receipt or an error message.
 */
#include "ui/setup/FeedbackPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include "core/BackgroundExecutor.h"
#include "core/CancelledError.h"
#include "core/MainQueue.h"
#include "core/RawEnum.h"
#include "core/Text.h"
#include "core/UserFacingError.h"
#include "services/FeedbackSender.h"
#include "services/FeedbackSubmissionPolicy.h"
#include "services/WireValues.h"
#include "ui/kit/ControlLabel.h"
#include "ui/kit/FocusHandover.h"
#include "ui/kit/Look.h"
#include "ui/kit/PageFrame.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/RoundedBox.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/StateBridge.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/WrapLabel.h"
#include "ui/shared/PageHeader.h"
#include "ui/shared/SectionLabel.h"

namespace nudgerly {
namespace {

// The picker lists these in this order, so the first entry is the initial choice; picker() stores
// each value as the item's int data, and submit() casts that int back to the enum.
constexpr std::pair<FeedbackCategory, const char*> categories[] = {
    {FeedbackCategory::bug, "Something is broken"},
    {FeedbackCategory::incorrectClassification, "Incorrect classification"},
    {FeedbackCategory::experience, "Something is confusing"},
    {FeedbackCategory::featureRequest, "Feature request"},
};

// Listed on the Area picker in this order, so General is selected until the user picks another.
constexpr std::pair<FeedbackArea, const char*> areas[] = {
    {FeedbackArea::general, "General"},  {FeedbackArea::messages, "Messages"},       {FeedbackArea::gmail, "Gmail"},
    {FeedbackArea::localAI, "Local AI"}, {FeedbackArea::interface, "App interface"},
};

// Each report gets a random UUID in lowercase hyphenated form without braces; it goes out as
// clientReportID, and a failed attempt keeps it so that a retry sends the same id.
QString newReportID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// A caption above a control, both leading-aligned across the full width; the caption names a combo box
// content.
QWidget* field(const QString& title, QWidget* content, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* caption = new WrapLabel(TextStyle::caption, Tone::secondary, box);
    caption->setTextStyle(TextStyle::caption, FontWeight::semibold);
    caption->setText(title);
    column->addWidget(caption);
    column->addWidget(content);
    // Only a combo box is tied to its caption for accessibility; the editor's box is not a combo
    // box, so the editor gets its accessible name set directly in the constructor.
    if (auto* choice = qobject_cast<QComboBox*>(content)) {
        nameByLabel(*caption, *choice);
    }
    return box;
}

QWidget* section(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return box;
}

// The count is deduced from the array, so either table above can be passed without a size; each
// item's data is the enum value as an int, which submit() reads back with currentData().toInt().
template <typename Enum, std::size_t count>
QComboBox* picker(const char* name, const std::pair<Enum, const char*> (&choices)[count], QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    for (const auto& [value, title] : choices) {
        box->addItem(QString::fromUtf8(title), static_cast<int>(value));
    }
    return box;
}

}  // namespace

FeedbackPage::FeedbackPage(StateBridge& bridge, Services services, QWidget* parent)
    : PageFrame(24, parent), bridge_(bridge), services_(std::move(services)), reportID_(newReportID()) {
    setObjectName(QStringLiteral("feedbackPage"));
    setWindowTitle(QStringLiteral("Feedback"));

    addBlock(new PageHeader(QStringLiteral("Send feedback"),
                            QStringLiteral("Report a problem or idea without sending your Messages or Gmail content."),
                            this));

    // The banner stays hidden until a receipt arrives, because sync() shows it only while
    // submittedID_ holds a value.
    receiptBanner_ = new RoundedBox(this);
    receiptBanner_->setObjectName(QStringLiteral("receiptBanner"));
    receiptBanner_->setFill(Tone::green, 0.08);
    receiptBanner_->setCornerRadius(8);
    receiptBanner_->setContentsMargins(12, 12, 12, 12);
    auto* bannerRow = new QHBoxLayout(receiptBanner_);
    receiptLabel_ = new SymbolLabel("checkmark.circle.fill", TextStyle::subheadline, Tone::green,
                                    SymbolLabel::Lines::wrap, receiptBanner_);
    receiptLabel_->setTextStyle(TextStyle::subheadline, FontWeight::semibold);
    bannerRow->setContentsMargins(0, 0, 0, 0);
    bannerRow->addWidget(receiptLabel_);
    addBlock(receiptBanner_);

    QWidget* what = section(this);
    what->layout()->addWidget(new SectionLabel(QStringLiteral("What should we know?"), what));
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    category_ = picker("categoryPicker", categories, what);
    category_->setAccessibleName(QStringLiteral("Type"));
    area_ = picker("areaPicker", areas, what);
    area_->setAccessibleName(QStringLiteral("Area"));
    pickers->addWidget(field(QStringLiteral("Type"), category_, what), 1);
    pickers->addWidget(field(QStringLiteral("Area"), area_, what), 1);
    // The cast holds because section() always installs a QVBoxLayout on the widget it returns.
    static_cast<QVBoxLayout*>(what->layout())->addLayout(pickers);

    auto* editorBox = new RoundedBox(what);
    editorBox->setFill(Look::controlBackground());
    editorBox->setOutline(Look::separator());
    editorBox->setCornerRadius(6);
    editorBox->setContentsMargins(6, 6, 6, 6);
    auto* editorLayout = new QVBoxLayout(editorBox);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editor_ = new QPlainTextEdit(editorBox);
    editor_->setObjectName(QStringLiteral("feedbackEditor"));
    editor_->setFont(fontFor(TextStyle::body));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setMinimumHeight(170);
    editor_->setTabChangesFocus(true);
    editor_->setAccessibleName(QStringLiteral("Feedback"));
    editor_->setAccessibleDescription(QStringLiteral("Required"));
    editorBox->ringFocusOf(*editor_);  // the editor has no frame of its own to show its focus
    editorLayout->addWidget(editor_);
    what->layout()->addWidget(field(QStringLiteral("Feedback \u00B7 Required"), editorBox, what));
    addBlock(what);

    QWidget* diagnostics = section(this);
    diagnostics->layout()->addWidget(new SectionLabel(QStringLiteral("Safe diagnostics"), diagnostics));
    includeDiagnostics_ = new QCheckBox(QStringLiteral("Include technical details"), diagnostics);
    includeDiagnostics_->setObjectName(QStringLiteral("includeDiagnosticsToggle"));
    // Checked by default; while checked, submit() copies the bridge state's feedbackDiagnostics()
    // into the report at the moment of sending.
    includeDiagnostics_->setChecked(true);
    diagnostics->layout()->addWidget(includeDiagnostics_);
    auto* diagnosticsNote = new WrapLabel(TextStyle::caption, Tone::secondary, diagnostics);
    diagnosticsNote->setText(QStringLiteral(
        "This includes app and system versions, selected model, permission states, refresh state, and queue "
        "counts. It never includes names, account addresses, message text, drafts, OAuth tokens, or passwords."));
    diagnostics->layout()->addWidget(diagnosticsNote);
    addBlock(diagnostics);

    QWidget* sending = section(this);
    auto* privacyNote = new WrapLabel(TextStyle::caption, Tone::secondary, sending);
    privacyNote->setText(QStringLiteral(
        "By sending, you confirm this report does not include private conversation content, passwords, or tokens."));
    sending->layout()->addWidget(privacyNote);
    statusLine_ =
        new SymbolLabel("info.circle", TextStyle::subheadline, Tone::secondary, SymbolLabel::Lines::wrap, sending);
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    // Its place stays when it goes, so that the Send button does not move under the pointer.
    QSizePolicy keepsPlace = statusLine_->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    statusLine_->setSizePolicy(keepsPlace);
    sending->layout()->addWidget(statusLine_);
    auto* actions = new QHBoxLayout;
    spinner_ = new Spinner(Spinner::Size::small, sending);
    spinner_->setObjectName(QStringLiteral("sendingSpinner"));
    sendButton_ = new QPushButton(sending);
    sendButton_->setObjectName(QStringLiteral("sendFeedbackButton"));
    Look::setProminent(*sendButton_);
    auto* reviewNote = new WrapLabel(TextStyle::caption, Tone::secondary, sending);
    reviewNote->setText(QStringLiteral("Reports are kept private and reviewed by Nudgerly."));
    actions->addWidget(spinner_);
    actions->addWidget(sendButton_);
    actions->addStretch(1);
    actions->addWidget(reviewNote);
    static_cast<QVBoxLayout*>(sending->layout())->addLayout(actions);
    addBlock(sending);

    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        submissionError_.reset();  // a new text deserves a new verdict; a receipt stays
        sync();
    });
    connect(sendButton_, &QPushButton::clicked, this, [this] { submit(); });
    // This first sync() sets the starting state: banner hidden, button text "Send Feedback",
    // spinner hidden, and the button disabled with the policy's message shown if the empty text
    // fails validation.
    sync();
}

std::string FeedbackPage::details() const {
    return editor_->toPlainText().toStdString();
}

std::optional<std::string> FeedbackPage::validationMessage() const {
    return FeedbackSubmissionPolicy::validationMessage(details());
}

// True only while no report is in flight and the policy returns no message for the untrimmed
// editor text.
bool FeedbackPage::canSubmit() const {
    return !isSubmitting_ && !validationMessage();
}

// The id is cut after eight characters, and a surrogate pair counts as one character. For example,
// "abcdef1234" stops at end 8 and gives "NU-ABCDEF12", while an id of eight or fewer characters is
// taken whole.
QString FeedbackPage::receiptNumber(const std::string& receiptID) {
    const QString id = qtText(receiptID);
    // Eight characters, never half of one written as two UTF-16 units.
    qsizetype end = 0;
    for (int characters = 0; characters < 8 && end < id.size(); ++characters) {
        // A high surrogate in the last position has no partner and counts as one unit, so end
        // never passes id.size().
        end += (id[end].isHighSurrogate() && end + 1 < id.size()) ? 2 : 1;
    }
    return QStringLiteral("NU-") + id.left(end).toUpper();
}

void FeedbackPage::submit() {
    // These are the same checks as canSubmit(), so a call that bypasses the disabled button still
    // does nothing.
    if (isSubmitting_ || validationMessage()) {
        return;
    }
    // Marked at once, so a second press before the worker starts sends nothing.
    isSubmitting_ = true;
    submittedID_.reset();
    submissionError_.reset();

    // The text is trimmed once and used for both the summary and the details, while validation
    // runs on the untrimmed editor text.
    const std::string trimmed = text::trimmed(details());
    // The category and area come from the combo boxes' int data set by picker(), cast back to
    // their enums.
    FeedbackSubmission submission{
        .clientReportID = reportID_.toStdString(),
        .category = static_cast<FeedbackCategory>(category_->currentData().toInt()),
        .area = static_cast<FeedbackArea>(area_->currentData().toInt()),
        .summary = FeedbackSubmissionPolicy::summary(trimmed),
        .details = trimmed,
        .expectedOutcome = "",
        .contactEmail = "",
        .privacyConfirmed = true,
        .diagnostics = includeDiagnostics_->isChecked()
                           ? std::optional<FeedbackDiagnostics>(bridge_.state().feedbackDiagnostics())
                           : std::nullopt,
        .channel = std::string(WireValues::channel),
    };
    // Whether the button has focus is read before sync() disables it, and focus is handed on only
    // when the button held it.
    const bool held = focusHolder({sendButton_}) != nullptr;
    sync();
    if (held) {
        handFocusOn(*sendButton_, nullptr);  // the button waits disabled: focus stays beside it
    }

    // The posted callback checks this QPointer, so a page destroyed while the report is in flight
    // is never touched. The main queue is captured by reference, so it must outlive the task.
    QPointer<FeedbackPage> page(this);
    MainQueue& mainQueue = services_.mainQueue;
    // The submission is moved into the task, so later edits, a new report id or a changed picker
    // cannot alter the report being sent.
    services_.executor.submit("Feedback report", [sender = services_.sender, submission = std::move(submission), page,
                                                  &mainQueue](std::stop_token stop) {
        Outcome outcome;
        try {
            outcome = sender->submit(submission, stop);
        } catch (const CancelledError&) {
            return;  // the program is closing: nobody waits for the answer
        } catch (const UserFacingError& error) {
            outcome = std::string(error.what());
        } catch (const std::exception&) {
            outcome = std::string("The feedback could not be sent. Try again.");
        }
        // The outcome is carried back through the main queue, so finishSubmission() and sync()
        // touch the widgets from there rather than from the worker.
        mainQueue.post([page, outcome = std::move(outcome)] {
            if (page) {
                page->finishSubmission(outcome);
            }
        });
    });
}

void FeedbackPage::finishSubmission(const Outcome& outcome) {
    // On a receipt, the short number is shown in the banner, the next report gets a fresh id and
    // the editor is emptied.
    if (const auto* receipt = std::get_if<FeedbackReceipt>(&outcome)) {
        submittedID_ = receiptNumber(receipt->id);
        reportID_ = newReportID();
        isSubmitting_ = false;
        // Blocking the editor's signals keeps clear() from running the textChanged handler
        // mid-update, so sync() below runs once on the final state.
        const QSignalBlocker blocker(editor_);
        editor_->clear();
    } else {
        // The same report id goes out again on the next attempt.
        submissionError_ = qtText(std::get<std::string>(outcome));
        isSubmitting_ = false;
    }
    sync();
}

void FeedbackPage::sync() {
    receiptBanner_->setVisible(submittedID_.has_value());
    if (submittedID_) {
        receiptLabel_->setText(QStringLiteral("Feedback received \u00B7 ") + *submittedID_);
    }

    const auto validation = validationMessage();
    // A send error outranks the validation message. With neither, the line hides but keeps its
    // place, so nothing below it moves.
    if (submissionError_) {
        statusLine_->setSymbol("exclamationmark.triangle.fill");
        statusLine_->setTone(Tone::red);
        statusLine_->setText(*submissionError_);
    } else if (validation) {
        statusLine_->setSymbol("info.circle");
        statusLine_->setTone(Tone::secondary);
        statusLine_->setText(qtText(*validation));
    }
    statusLine_->setVisible(submissionError_ || validation);

    sendButton_->setEnabled(canSubmit());
    sendButton_->setText(isSubmitting_ ? QStringLiteral("Sending\u2026") : QStringLiteral("Send Feedback"));
    // While the text fails validation, the tooltip explains why the button is disabled; otherwise
    // it describes the action.
    setPlainToolTip(*sendButton_, validation ? qtText(*validation) : QStringLiteral("Send feedback privately"));
    spinner_->setVisible(isSubmitting_);
}

}  // namespace nudgerly
