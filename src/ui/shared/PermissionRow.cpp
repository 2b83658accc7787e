/*
 * Builds one accounts-page card once and then rewrites it in place. The constructor lays out the
 * icon, a column of texts (step caption, title with its readiness label, detail) and two trailing
 * buttons. Each button is connected to a lambda that reads details_ when it is pressed, so a later
 * apply changes what a press runs without reconnecting anything. The constructor ends by calling
 * apply, so the first content goes through the same path as every later update.
 */
#include "ui/shared/PermissionRow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/kit/CopyableLabel.h"
#include "ui/kit/FocusHandover.h"
#include "ui/kit/Look.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextStyle.h"
#include "ui/kit/WrapLabel.h"

namespace nudgerly {
namespace {

// Runs the action the row holds when the button is pressed. It is copied first: the action may apply a
// new content to this row, which replaces the one running.
void runAction(const std::function<void()>& held) {
    // An empty std::function tests false, so a press while the row holds no action does nothing.
    if (const std::function<void()> action = held) {
        action();
    }
}

}  // namespace

PermissionRow::PermissionRow(PermissionRowSpec details, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 14, 0, 14);
    row->setSpacing(14);

    // The icon starts with no symbol; apply sets the symbol and its tone.
    icon_ = SymbolView::cardIcon({}, Tone::secondary, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    step_ = new WrapLabel(TextStyle::caption, Tone::secondary, this);
    step_->setObjectName(QStringLiteral("stepLabel"));
    step_->setTextStyle(TextStyle::caption, FontWeight::semibold);
    texts->addWidget(step_);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(7);
    title_ = new WrapLabel(TextStyle::headline, Tone::primary, this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    // A Maximum horizontal policy keeps the title no wider than its text, so the readiness label
    // sits right after it and the stretch below takes the rest of the line.
    title_->setSizePolicy(QSizePolicy::Maximum, title_->sizePolicy().verticalPolicy());
    readiness_ = new SymbolLabel({}, TextStyle::caption, Tone::orange, SymbolLabel::Lines::one, this);
    readiness_->setObjectName(QStringLiteral("readinessLabel"));
    titleLine->addWidget(title_, 0, Qt::AlignVCenter);
    titleLine->addWidget(readiness_, 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    detail_ = new CopyableLabel(TextStyle::subheadline, Tone::secondary, this);
    detail_->setObjectName(QStringLiteral("detailLabel"));
    texts->addWidget(detail_);
    // Stretch factor 1 gives the text column all spare width, which keeps the two buttons at the
    // trailing edge.
    row->addLayout(texts, 1);
    row->addSpacing(16);

    secondary_ = new QPushButton(this);
    secondary_->setObjectName(QStringLiteral("secondaryButton"));
    primary_ = new QPushButton(this);
    primary_->setObjectName(QStringLiteral("primaryButton"));
    Look::setProminent(*primary_);
    row->addWidget(secondary_, 0, Qt::AlignVCenter);
    row->addWidget(primary_, 0, Qt::AlignVCenter);
    // Both lambdas capture this and read details_ at click time, so they always run the action
    // from the latest apply.
    connect(secondary_, &QPushButton::clicked, this, [this] { runAction(details_.secondary); });
    connect(primary_, &QPushButton::clicked, this, [this] { runAction(details_.primary); });

    // Until this call the labels and buttons carry no text; apply fills every child from the spec.
    apply(std::move(details));
}

void PermissionRow::apply(PermissionRowSpec details) {
    details_ = std::move(details);
    // Taken before any button's visibility changes, because the lines below may hide the button it
    // returns.
    QWidget* held = focusHolder({secondary_, primary_});

    icon_->setSymbol(details_.icon);
    icon_->setTone(details_.connected ? Tone::green : Tone::secondary);
    step_->setText(details_.stepLabel ? qtText(*details_.stepLabel) : QString());
    // Without a step label the caption is both cleared and hidden, so it takes no room above the
    // title.
    step_->setVisible(details_.stepLabel.has_value());
    title_->setText(qtText(details_.title));
    readiness_->setSymbol(details_.connected ? "checkmark.circle.fill" : "exclamationmark.circle");
    readiness_->setTone(details_.connected ? Tone::green : Tone::orange);
    readiness_->setText(details_.connected ? QStringLiteral("Ready") : QStringLiteral("Needs setup"));
    detail_->setSentence(qtText(details_.detail));

    // A button needs both a title and an action; a title with an empty function leaves the button
    // hidden.
    const bool showsSecondary = details_.secondaryTitle && details_.secondary;
    secondary_->setText(showsSecondary ? buttonText(qtText(*details_.secondaryTitle)) : QString());
    secondary_->setVisible(showsSecondary);
    const bool showsPrimary = details_.primaryTitle && details_.primary;
    primary_->setText(showsPrimary ? buttonText(qtText(*details_.primaryTitle)) : QString());
    primary_->setVisible(showsPrimary);
    // The enabled state is set even when the primary button is hidden, so it is already correct
    // when a later apply shows the button.
    primary_->setEnabled(details_.primaryEnabled);
    primary_->setAccessibleName(showsPrimary && details_.primarySpokenTitle ? qtText(*details_.primarySpokenTitle)
                                                                            : QString());
    if (held != nullptr) {
        // The other button is passed along: if the secondary button held focus, the primary one is
        // offered, and the other way round.
        handFocusOn(*held, held == secondary_ ? primary_ : secondary_);
    }
}

}  // namespace nudgerly
