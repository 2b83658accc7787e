/*
 * Builds the accounts page once: it makes the model row and four permission rows, lays them out in
 * three captioned sections, fills the updates row a single time, then refills the contacts,
 * Messages and Gmail rows from the AccountRows specs each time the StateBridge reports a change.
 * The Gmail row's Connect button opens the connection guide, held in a QPointer so that a second
 * press raises the open guide instead of making another. Each time the page is shown, the Gmail
 * client file is checked again.
 */
#include "ui/accounts/AccountsPage.h"

#include <initializer_list>

#include <QVBoxLayout>

#include "services/UpdateController.h"
#include "ui/accounts/AccountRows.h"
#include "ui/accounts/GmailConnectionGuide.h"
#include "ui/accounts/LocalAIModelRow.h"
#include "ui/kit/Divider.h"
#include "ui/kit/StateBridge.h"
#include "ui/shared/PageHeader.h"
#include "ui/shared/PermissionRow.h"
#include "ui/shared/SectionLabel.h"
#include "ui/shared/UpdateCheck.h"

namespace nudgerly {
namespace {

constexpr int pageSpacing = 24;

// The row is made without a parent; the section it is laid out in gives it one.
PermissionRow* permissionRow(const char* name) {
    auto* row = new PermissionRow;
    row->setObjectName(QString::fromLatin1(name));
    return row;
}

// A section of the page: its caption, then its cards one under another with a divider between each two.
QWidget* section(const QString& title, std::initializer_list<QWidget*> cards) {
    auto* block = new QWidget;
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(new SectionLabel(title, block));
    auto* group = new QVBoxLayout;
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    for (QWidget* card : cards) {
        // A divider goes only before the second and later cards: three cards give card, divider,
        // card, divider, card; one card gives no divider.
        if (group->count() > 0) {
            group->addWidget(new Divider(Qt::Horizontal, block));
        }
        group->addWidget(card);
    }
    stack->addLayout(group);
    return block;
}

}  // namespace

AccountsPage::AccountsPage(AppStateView& state, UpdateController& updates, QWidget* parent)
    : PageFrame(pageSpacing, parent), state_(state), updates_(updates) {
    setObjectName(QStringLiteral("accountsPage"));
    setWindowTitle(QStringLiteral("Accounts"));

    // The rows are made before the sections so that the sections can place them, and kept as
    // fields so that sync can refill them.
    modelRow_ = new LocalAIModelRow(state_);
    modelRow_->setObjectName(QStringLiteral("modelRow"));
    contactsRow_ = permissionRow("contactsRow");
    messagesRow_ = permissionRow("messagesRow");
    gmailRow_ = permissionRow("gmailRow");
    updatesRow_ = permissionRow("updatesRow");

    addBlock(new PageHeader(QStringLiteral("Accounts & permissions"),
                            QStringLiteral("Choose your Local AI setup, allow required Contacts access, then connect "
                                           "the conversation sources you want to review.")));
    addBlock(section(QStringLiteral("Get started"), {modelRow_, contactsRow_}));
    addBlock(section(QStringLiteral("Conversation sources"), {messagesRow_, gmailRow_}));
    addBlock(section(QStringLiteral("Software"), {updatesRow_}));

    // The version never changes while the program runs.
    updatesRow_->apply(updatesRowSpec(updates_.versionLabel(), [this] { checkForUpdates(updates_, this); }));

    bridge_ = new StateBridge(state_, this);
    // Connected before the first sync, and sync runs once here, so the rows are filled before any
    // change arrives.
    connect(bridge_, &StateBridge::changed, this, &AccountsPage::sync);
    sync();
}

void AccountsPage::sync() {
    contactsRow_->apply(contactsRowSpec(state_));
    messagesRow_->apply(messagesRowSpec(state_));
    // A new opener is bound on each sync; it captures the page, which owns the row.
    gmailRow_->apply(gmailRowSpec(state_, [this] { openConnectionGuide(); }));
}

void AccountsPage::showEvent(QShowEvent* event) {
    PageFrame::showEvent(event);
    // Runs on every show, after the base class has handled the event.
    state_.recheckGmailClient();
}

void AccountsPage::openConnectionGuide() {
    // guide_ turns null once the guide is deleted after closing, so a closed guide leads to a new
    // one; only a visible guide is raised.
    if (guide_ && guide_->isVisible()) {
        guide_->raise();
        return;
    }
    using Client = GmailConnectionGuide::Client;
    // The client is read when the guide opens, so the texts follow the Gmail status of that
    // moment.
    const Client client = state_.state().gmailStatus.usersOwnClient ? Client::usersOwn : Client::shipped;
    const auto signIn = [this] { state_.connectGmail(); };
    // No cancel action is given: cancelling the guide calls nothing, since done skips an empty
    // function.
    guide_ = new GmailConnectionGuide(client, signIn, nullptr, this);
    // Each guide deletes itself after it finishes, which also clears guide_.
    connect(guide_, &QDialog::finished, guide_, &QObject::deleteLater);
    // open() shows the guide window-modal and returns at once, so the page does not wait for the
    // answer.
    guide_->open();
}

}  // namespace nudgerly
