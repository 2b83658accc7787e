/*
 * Shows an empty pane's symbol, title, description and buttons from an EmptyStateSpec, pinned to
 * the top leading corner of the pane. apply() may be called any number of times: it swaps the
 * texts, sets the spacing and width cap by the spec's kind, and reuses its push buttons, adding
 * more only when a spec has more buttons than were ever made and hiding any extra ones. A press
 * emits actionTriggered with the action of the spec shown at that moment.
 */
#include "ui/shared/PanePlaceholder.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/kit/CopyableLabel.h"
#include "ui/kit/Look.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/WrapLabel.h"

namespace nudgerly {
namespace {

// This caps the content's width for ordinary placeholders, while the initial-refresh note spans
// the full width and uses the tighter noteSpacing.
constexpr int placeholderWidth = 380;
constexpr int placeholderSpacing = 10;
constexpr int noteSpacing = 5;

}  // namespace

PanePlaceholder::PanePlaceholder(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(0);
    // The content keeps to the leading edge: a stretch takes the width it does not use.
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    line->addWidget(content_, 1);
    line->addStretch(0);
    outer->addLayout(line);
    outer->addStretch(1);

    stack_ = new QVBoxLayout(content_);
    stack_->setContentsMargins(0, 0, 0, 0);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    symbol_ =
        new SymbolView({}, Tone::secondary, Symbols::sizeForText(metricsOf(TextStyle::headline).pixelSize), content_);
    symbol_->setObjectName(QStringLiteral("placeholderSymbol"));
    title_ = new WrapLabel(TextStyle::headline, Tone::primary, content_);
    title_->setObjectName(QStringLiteral("placeholderTitle"));
    titleLine->addWidget(symbol_, 0, Qt::AlignVCenter);
    titleLine->addWidget(title_, 1, Qt::AlignVCenter);
    stack_->addLayout(titleLine);
    // It may name the file to put in place: selectable, its paths kept whole.
    description_ = new CopyableLabel(TextStyle::subheadline, Tone::secondary, content_);
    description_->setObjectName(QStringLiteral("placeholderDescription"));
    stack_->addWidget(description_);
    buttonRow_ = new QWidget(content_);
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    // The stretch is added first and apply() inserts the buttons before it by index, so the
    // buttons sit at the leading edge in the spec's order.
    buttons->addStretch(1);
    stack_->addWidget(buttonRow_);

    // Applying a default spec at once sets a consistent starting state, with the button row hidden
    // because that spec has no buttons.
    apply({});
}

void PanePlaceholder::apply(const EmptyStateSpec& details) {
    details_ = details;
    const bool note = details_.kind == EmptyStateKind::initialRefresh;
    stack_->setSpacing(note ? noteSpacing : placeholderSpacing);
    content_->setMaximumWidth(note ? QWIDGETSIZE_MAX : placeholderWidth);

    symbol_->setSymbol(details_.symbol);
    symbol_->setVisible(!details_.symbol.empty());
    title_->setText(qtText(details_.title));
    title_->setAccessibleName(qtText(details_.title));
    description_->setSentence(qtText(details_.description));

    auto* row = static_cast<QHBoxLayout*>(buttonRow_->layout());
    // Buttons are only added, never deleted. A spec with three buttons followed by one with a
    // single button leaves two hidden, and the next three-button spec shows them again.
    while (buttons_.size() < details_.buttons.size()) {
        const std::size_t index = buttons_.size();
        auto* button = new QPushButton(buttonRow_);
        row->insertWidget(static_cast<int>(index), button);
        // The action is looked up at the press, so a reused button runs the action of the details now shown.
        connect(button, &QPushButton::clicked, this, [this, index] {
            // The index is checked against the current spec because the button list may be longer
            // than the spec now shown.
            if (index < details_.buttons.size()) {
                // The action is copied before the signal, so a slot that calls apply() and
                // replaces details_ does not leave it reading a replaced element.
                const EmptyStateAction action = details_.buttons[index].action;
                emit actionTriggered(action);
            }
        });
        buttons_.push_back(button);
    }
    for (std::size_t index = 0; index < buttons_.size(); ++index) {
        QPushButton& button = *buttons_[index];
        const bool shown = index < details_.buttons.size();
        button.setVisible(shown);
        if (shown) {
            const EmptyStateButton& wanted = details_.buttons[index];
            button.setText(buttonText(qtText(wanted.text)));
            button.setEnabled(wanted.enabled);
            Look::setProminent(button, wanted.prominent);
        }
    }
    // An empty button row is hidden so that the stack's spacing leaves no gap below the
    // description.
    buttonRow_->setVisible(!details_.buttons.empty());
}

}  // namespace nudgerly
