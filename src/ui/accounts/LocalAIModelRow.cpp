/*
 * Builds the settings card for the local AI model: a header with icon, status and detail text, a
 * model picker with its recommendation, a progress line that shows either a bar or a spinner, and
 * a row of action buttons. Every view is refreshed by sync, which the constructor calls once and
 * the StateBridge's changed signal calls again. sync reads one published state and passes it
 * through syncPicker, syncProgress, syncButtons and syncConfirmation in that order. Clicks go
 * through perform: some actions change the state at once, and others open a confirmation dialog
 * through confirm, which later syncs keep retitled. The eight buttons are created once and are
 * then only shown, hidden and reordered.
 */
#include "ui/accounts/LocalAIModelRow.h"

#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/kit/ConfirmDialog.h"
#include "ui/kit/ControlLabel.h"
#include "ui/kit/FocusHandover.h"
#include "ui/kit/Look.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/StateBridge.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/WrapLabel.h"

namespace nudgerly {
namespace {

constexpr int indent = 48;  // the picker, progress and buttons line up under the texts
// The bar's range runs from 0 to this many steps, and syncProgress scales a fraction between 0 and
// 1 onto it.
constexpr int barSteps = 1000;
constexpr int barMaximumWidth = 430;

// Pairs each action that can appear as a button with the object name its button gets. The
// constructor makes one QPushButton per entry, so an action missing here has no button for
// syncButtons to look up.
const std::pair<ModelAction, const char*> buttonNames[] = {
    {ModelAction::confirmDownload, "downloadButton"},
    {ModelAction::pause, "pauseButton"},
    {ModelAction::resume, "resumeButton"},
    {ModelAction::confirmCancel, "cancelDownloadButton"},
    {ModelAction::retry, "retryButton"},
    {ModelAction::refreshQueue, "refreshQueueButton"},
    {ModelAction::confirmRemove, "removeButton"},
    {ModelAction::confirmBasicMode, "basicModeButton"},
};

// A block of the card set in under the texts.
QWidget* indented(QWidget* parent, QLayout* content) {
    auto* block = new QWidget(parent);
    auto* row = new QHBoxLayout(block);
    // The left inset of indent pixels is the block's only margin, so its content lines up under
    // the header texts and not under the icon.
    row->setContentsMargins(indent, 0, 0, 0);
    row->setSpacing(0);
    row->addLayout(content, 1);
    return block;
}

WrapLabel* caption(const QString& text, QWidget* parent) {
    // A secondary-tone caption. setTextStyle then adds the semibold weight to the style given at
    // construction.
    auto* label = new WrapLabel(TextStyle::caption, Tone::secondary, parent);
    label->setTextStyle(TextStyle::caption, FontWeight::semibold);
    label->setText(text);
    return label;
}

}  // namespace

// state is kept by reference, so it must outlive the row. The card stacks four blocks from top to
// bottom: header, picker, progress and buttons, and the last three are indented.
LocalAIModelRow::LocalAIModelRow(AppStateView& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(0, 14, 0, 14);
    card->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    icon_ = SymbolView::cardIcon("brain.head.profile", Tone::secondary, this);
    header->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(caption(QStringLiteral("Local AI setup \u00B7 Recommended"), this));
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(7);
    auto* title = new WrapLabel(TextStyle::headline, Tone::primary, this);
    title->setText(QStringLiteral("Local AI model"));
    // The title is never wider than its text, so the status label sits right after it and the
    // trailing stretch takes the rest of the line.
    title->setSizePolicy(QSizePolicy::Maximum, title->sizePolicy().verticalPolicy());
    // Starts empty; the sync call at the end of the constructor gives it text, symbol and tone.
    status_ = new SymbolLabel({}, TextStyle::caption, Tone::secondary, SymbolLabel::Lines::one, this);
    status_->setObjectName(QStringLiteral("modelStatusLabel"));
    titleLine->addWidget(title, 0, Qt::AlignVCenter);
    titleLine->addWidget(status_, 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    detail_ = new WrapLabel(TextStyle::subheadline, Tone::secondary, this);
    detail_->setObjectName(QStringLiteral("modelDetail"));
    texts->addWidget(detail_);
    header->addLayout(texts, 1);
    card->addLayout(header);

    auto* pickerColumn = new QVBoxLayout;
    pickerColumn->setSpacing(6);
    WrapLabel* pickerCaption = caption(QStringLiteral("Model"), this);
    pickerColumn->addWidget(pickerCaption);
    picker_ = new QComboBox(this);
    picker_->setObjectName(QStringLiteral("modelPicker"));
    picker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    picker_->setAccessibleName(QStringLiteral("Local AI model"));
    picker_->setAccessibleDescription(
        QStringLiteral("Select which model Nudgerly downloads and runs on this computer"));
    nameByLabel(*pickerCaption, *picker_);
    // Only a choice the user makes writes; syncing the list never does.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QString identifier = picker_->itemData(index).toString();
        // An item without an identifier in its data selects nothing. syncPicker stores each pack's
        // identifier as its item's data.
        if (!identifier.isEmpty()) {
            state_.selectModelPack(identifier.toStdString());
        }
    });
    pickerColumn->addWidget(picker_);
    recommendation_ = new WrapLabel(TextStyle::caption, Tone::secondary, this);
    recommendation_->setObjectName(QStringLiteral("modelRecommendation"));
    pickerColumn->addWidget(recommendation_);
    card->addWidget(indented(this, pickerColumn));

    auto* progressLine = new QHBoxLayout;
    progressLine->setSpacing(0);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("modelProgressBar"));
    bar_->setRange(0, barSteps);
    bar_->setTextVisible(false);
    bar_->setMaximumWidth(barMaximumWidth);
    spinner_ = new Spinner(Spinner::Size::small, this);
    spinner_->setObjectName(QStringLiteral("modelSpinner"));
    progressLine->addWidget(bar_, 1);
    progressLine->addWidget(spinner_);
    // A zero-stretch spacer after the spinner, while the bar takes the line's spare width up to
    // barMaximumWidth.
    progressLine->addStretch(0);
    progressView_ = indented(this, progressLine);
    card->addWidget(progressView_);

    buttonLayout_ = new QHBoxLayout;
    buttonLayout_->setSpacing(8);
    // The buttons are only created here and are not yet in buttonLayout_. The sync call below puts
    // the ones the state wants into the layout and hides every other one.
    for (const auto& [buttonAction, name] : buttonNames) {
        const ModelAction action = buttonAction;  // a copy the lambda can capture (a binding it cannot in clang 14)
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        // The action is captured by value, so each button always calls perform with its own
        // action.
        connect(button, &QPushButton::clicked, this, [this, action] { perform(action); });
        buttons_.emplace(action, button);
    }
    buttonBar_ = indented(this, buttonLayout_);
    card->addWidget(buttonBar_);

    // The bridge reruns sync on each state change, and the direct call fills the card before any
    // change arrives.
    bridge_ = new StateBridge(state_, this);
    connect(bridge_, &StateBridge::changed, this, &LocalAIModelRow::sync);
    sync();
}

void LocalAIModelRow::sync() {
    const PublishedState& state = state_.state();
    const ModelStatus status = modelStatus(state);
    // The icon and the status label share status.tone, so they are always coloured alike.
    icon_->setTone(status.tone);
    status_->setText(qtText(status.label));
    status_->setSymbol(status.symbol);
    status_->setTone(status.tone);
    detail_->setText(qtText(modelDetail(state)));
    detail_->setTone(modelDetailTone(state));
    // The recommendation follows the selected pack in the state, not the item the picker
    // highlights.
    recommendation_->setText(qtText(modelRecommendation(state.selectedModelPack)));
    syncPicker();
    syncProgress();
    syncButtons();
    // The confirmation is synced last, so an open dialog takes its texts from the same state as
    // the rest of the card.
    syncConfirmation();
}

void LocalAIModelRow::syncPicker() {
    const PublishedState& state = state_.state();
    // Blocks the picker's signals while its items and current index are rewritten.
    const QSignalBlocker blocker(picker_);
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(state.modelPacks.size());
    for (const ModelPack& pack : state.modelPacks) {
        entries.emplace_back(pack.identifier, pack.pickerLabel());
    }
    // The items are rebuilt only when the identifier and label pairs differ from those last shown
    // in pickerEntries_. For example, if only the selected pack changes, the list is kept and only
    // the current index moves.
    if (entries != pickerEntries_) {
        picker_->clear();
        for (const auto& [identifier, label] : entries) {
            picker_->addItem(qtText(label), qtText(identifier));
        }
        pickerEntries_ = std::move(entries);
    }
    // findData returns -1 when the selected identifier is not in the list, and index -1 leaves the
    // picker with no current item.
    picker_->setCurrentIndex(picker_->findData(qtText(state.selectedModelPack.identifier)));
    picker_->setEnabled(state_.canSelectModelPack());
}

void LocalAIModelRow::syncProgress() {
    const ModelProgress progress = modelProgress(state_.state());
    const bool isBar = progress.kind == ModelProgress::Kind::bar;
    // Kind none hides the whole indented line, bar shows only the bar, and spinner shows only the
    // spinner.
    progressView_->setVisible(progress.kind != ModelProgress::Kind::none);
    bar_->setVisible(isBar);
    spinner_->setVisible(progress.kind == ModelProgress::Kind::spinner);
    // For example, a fraction of 0.4567 gives lround(456.7), which is 457 of 1000 steps. For any
    // kind other than bar, the value is reset to 0.
    bar_->setValue(isBar ? static_cast<int>(std::lround(progress.fraction * barSteps)) : 0);
    // The accessible texts go to whichever of the two is shown. For kind none that is the spinner,
    // which is hidden along with its line.
    QWidget* shown = isBar ? static_cast<QWidget*>(bar_) : spinner_;
    shown->setAccessibleName(qtText(progress.accessibleName));
    shown->setAccessibleDescription(qtText(progress.accessibleValue));
}

void LocalAIModelRow::syncButtons() {
    // The actions to show, in order, for the current state and for whether a refresh is running.
    const std::vector<ModelButton> shown = modelButtons(state_.state(), state_.isRefreshing());
    // The button with focus, and its place, so that the one taking that place takes focus too.
    QWidget* held = nullptr;
    int heldPlace = 0;
    // Places count every layout item, including the trailing stretch, whose widget() is null and
    // which is skipped.
    for (int place = 0; place < buttonLayout_->count(); ++place) {
        QWidget* button = buttonLayout_->itemAt(place)->widget();
        if (button != nullptr && focusHolder({button}) != nullptr) {
            held = button;
            heldPlace = place;
        }
    }
    // The buttons are kept and only re-ordered: the order changes with the download state.
    for (const auto& [action, button] : buttons_) {
        buttonLayout_->removeWidget(button);
        button->hide();
    }
    // Once every button has been removed, only spacer items such as the old stretch are left.
    // takeAt passes each one to the caller, which deletes it, and returns null when the layout is
    // empty.
    while (QLayoutItem* rest = buttonLayout_->takeAt(0)) {
        delete rest;
    }
    // The buttons are re-added in the order given by shown, each with its text, prominence,
    // destructive look and enabled state.
    for (const ModelButton& details : shown) {
        QPushButton* button = buttons_.at(details.action);
        button->setText(buttonText(qtText(details.text)));
        Look::setProminent(*button, details.style == ModelButton::Style::prominent);
        Look::setDestructive(*button, details.role == ModelButton::Role::destructive);
        button->setEnabled(details.enabled);
        buttonLayout_->addWidget(button);
        button->show();
    }
    // A fresh stretch after the buttons keeps them left-aligned.
    buttonLayout_->addStretch(1);
    // With no actions to show, the whole button bar is hidden.
    buttonBar_->setVisible(!shown.empty());
    if (held != nullptr) {
        // Focus moves to the button now at the held place, clamped to the last one. For example,
        // if focus was at place 2 and two buttons are shown, focus goes to place min(2, 1) = 1.
        // When none are shown, the clamped value is unused and the picker gets focus.
        const auto place = static_cast<std::size_t>(std::min(heldPlace, static_cast<int>(shown.size()) - 1));
        handFocusOn(*held, shown.empty() ? static_cast<QWidget*>(picker_) : buttons_.at(shown[place].action));
    }
}

void LocalAIModelRow::syncConfirmation() {
    // Nothing to update unless a confirmation dialog is open.
    if (!confirmation_) {
        return;
    }
    // A question left open follows the selected pack, so it never names one it would not act on.
    const ModelConfirmation texts = modelConfirmation(confirmationKind_, state_.state());
    confirmation_->setTexts(qtText(texts.title), qtText(texts.message));
    // When confirmButton_ is null, only the dialog's title and message are updated.
    if (confirmButton_) {
        confirmButton_->setText(buttonText(qtText(texts.confirmTitle)));
    }
}

void LocalAIModelRow::perform(ModelAction action) {
    // Pause, resume, retry and refresh change the state at once. The other four ask first through
    // confirm. A refresh uses the combined lookback read from the state at the moment of the
    // click.
    switch (action) {
        case ModelAction::confirmDownload: confirm(ModelConfirmationKind::download); break;
        case ModelAction::pause: state_.pauseModelDownload(); break;
        case ModelAction::resume: state_.resumeModelDownload(); break;
        case ModelAction::confirmCancel: confirm(ModelConfirmationKind::cancelDownload); break;
        case ModelAction::retry: state_.retryModelDownload(); break;
        case ModelAction::refreshQueue: state_.refreshAll(state_.state().refreshLookbacks.combined); break;
        case ModelAction::confirmRemove: confirm(ModelConfirmationKind::remove); break;
        case ModelAction::confirmBasicMode: confirm(ModelConfirmationKind::basicMode); break;
    }
}

// Any open question is closed first, so at most one is open at a time. The action lambdas capture
// the AppStateView by reference rather than the row.
void LocalAIModelRow::confirm(ModelConfirmationKind kind) {
    if (confirmation_) {
        confirmation_->close();
    }
    const ModelConfirmation texts = modelConfirmation(kind, state_.state());
    AppStateView& state = state_;
    std::function<void()> act;
    switch (kind) {
        case ModelConfirmationKind::download: act = [&state] { state.startModelDownload(); }; break;
        case ModelConfirmationKind::cancelDownload: act = [&state] { state.cancelModelDownload(); }; break;
        case ModelConfirmationKind::remove: act = [&state] { state.removeLocalModel(); }; break;
        case ModelConfirmationKind::basicMode: act = [&state] { state.continueInBasicMode(); }; break;
    }
    const QString confirmTitle = qtText(texts.confirmTitle);
    // The confirm button runs act and takes the destructive role when the texts ask for it; the
    // cancel button runs nothing.
    std::vector<ConfirmButton> buttons{
        {confirmTitle, texts.confirmDestructive ? ConfirmButton::Role::destructive : ConfirmButton::Role::none,
         std::move(act)},
        {qtText(texts.cancelTitle), ConfirmButton::Role::cancel, {}},
    };
    // The kind is remembered so that syncConfirmation can rebuild the same question's texts from
    // later states.
    confirmationKind_ = kind;
    confirmation_ = ConfirmDialog::present(this, qtText(texts.title), qtText(texts.message), std::move(buttons));
    // The confirm button is found by the title it was given here, and syncConfirmation retitles it
    // later.
    confirmButton_ = confirmation_->buttonTitled(confirmTitle);
}

}  // namespace nudgerly
