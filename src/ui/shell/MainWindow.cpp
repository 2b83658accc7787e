/*
 * Builds the program's main window and keeps it in step with the state. A horizontal splitter
 * holds the sidebar and a detail column: a stack with one page per Section, then a divider and the
 * activity bar. File and Help menus sit on top, and a settings window is made on first use. Each
 * StateBridge::changed signal runs sync, which picks the page named by the state's section and
 * relabels Refresh. While saved queues load or model files are checked, sync hides the content and
 * disables Refresh and Settings. Closing the window asks the services to quit, and the first show
 * emits firstShown once.
 */
#include "ui/shell/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "services/UpdateController.h"
#include "ui/accounts/AccountsPage.h"
#include "ui/accounts/GmailConnectionGuide.h"
#include "ui/kit/ConfirmDialog.h"
#include "ui/kit/Divider.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/StateBridge.h"
#include "ui/setup/PrivacyPage.h"
#include "ui/shell/ActivityBar.h"
#include "ui/shell/CommandCenterPage.h"
#include "ui/shell/ErrorAlert.h"
#include "ui/shell/Sidebar.h"

namespace nudgerly {
namespace {

// Adds an action with this text and object name to the menu. An empty key sequence leaves the
// action with no shortcut, which is how Check for Updates is made.
QAction* menuAction(QMenu& menu, const QString& text, const QKeySequence& shortcut, const char* name) {
    QAction* action = menu.addAction(text);
    action->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::ApplicationShortcut);  // the settings window answers them too
    }
    return action;
}

}  // namespace

// The order matters. Widgets come first, then the menus, then the connection to the bridge and a
// first sync. sync uses refreshAction_ and settingsAction_, so buildMenus must run before sync is
// first called.
MainWindow::MainWindow(StateBridge& bridge, MainWindowServices services, QWidget* parent)
    : QMainWindow(parent), bridge_(bridge), services_(std::move(services)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Nudgerly"));

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    // Neither the sidebar nor the detail column can be dragged down to zero width.
    splitter->setChildrenCollapsible(false);
    sidebar_ = new Sidebar(bridge_, splitter);
    splitter->addWidget(sidebar_);

    auto* detail = new QWidget(splitter);
    detail->setObjectName(QStringLiteral("detailColumn"));
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    pages_ = new QStackedWidget(detail);
    pages_->setObjectName(QStringLiteral("pages"));
    // In the order of Section: queue, accounts, privacy, feedback.
    pages_->addWidget(new CommandCenterPage(bridge_.state(), services_.previewImages, pages_));
    pages_->addWidget(new AccountsPage(bridge_.state(), services_.updates, pages_));
    pages_->addWidget(new PrivacyPage(bridge_, pages_));
    pages_->addWidget(new FeedbackPage(bridge_, services_.feedback, pages_));
    // Stretch 1 gives the pages all spare height; the divider and activity bar keep their own
    // heights.
    column->addWidget(pages_, 1);
    column->addWidget(new Divider(Qt::Horizontal, detail));
    column->addWidget(new ActivityBar(bridge_.state(), detail));
    splitter->addWidget(detail);
    // When the window is resized, the sidebar keeps its width and the detail column takes the
    // whole change.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    // The content is at least this large; the menu bar, where the desktop draws it inside, comes on top.
    splitter->setMinimumSize(minimumContentSize);
    // The sidebar starts at its hinted width and the detail column gets the rest of the minimum
    // width. With Sidebar's ideal width of 205, that is 980 - 205 = 775.
    splitter->setSizes({sidebar_->sizeHint().width(), minimumContentSize.width() - sidebar_->sizeHint().width()});

    errorAlert_ = new ErrorAlert(bridge_, *this);
    buildMenus();
    // The window opens at the smallest size its layout reports.
    resize(minimumSizeHint());
    connect(&bridge_, &StateBridge::changed, this, [this] { sync(); });
    sync();
}

// Relies on pages_ holding one page per Section, added in the Section's order.
QWidget& MainWindow::page(Section section) const {
    return *pages_->widget(static_cast<int>(section));
}

void MainWindow::buildMenus() {
    AppStateView& state = bridge_.state();
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // The text is left empty here; sync sets it from the state's refresh label on every change.
    refreshAction_ = menuAction(*file, QString(), QKeySequence(Qt::CTRL | Qt::Key_R), "refreshAction");
    connect(refreshAction_, &QAction::triggered, this, [&state] { state.refreshCurrentView(); });
    settingsAction_ =
        menuAction(*file, QStringLiteral("Settings\u2026"), QKeySequence(Qt::CTRL | Qt::Key_Comma), "settingsAction");
    connect(settingsAction_, &QAction::triggered, this, [this] { openSettings(); });
    file->addSeparator();
    QAction* quit = menuAction(*file, QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), "quitAction");
    connect(quit, &QAction::triggered, this, [this] { services_.requestQuit(); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* feedback = menuAction(*help, QStringLiteral("Send Feedback\u2026"),
                                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), "sendFeedbackAction");
    // This only switches the state's section. The page change comes back through the bridge's
    // changed signal and sync.
    connect(feedback, &QAction::triggered, this, [&state] { state.setSection(Section::feedback); });
    QAction* updates = menuAction(*help, QStringLiteral("Check for Updates\u2026"), {}, "checkForUpdatesAction");
    connect(updates, &QAction::triggered, this, [this] { checkForUpdates(); });
}

void MainWindow::sync() {
    const AppStateView& state = bridge_.state();
    refreshAction_->setText(buttonText(qtText(state.refreshLabel())));
    pages_->setCurrentIndex(static_cast<int>(state.state().section));
    // Until the saved queues are in and the model files were looked at, the window shows its frame alone:
    // counts, lists and labels would tell of an empty queue or of a model that is not there. Nothing
    // that would act on the queues can be reached meanwhile.
    const bool loading = state.state().isLoadingSavedQueues || state.state().isCheckingModelFiles;
    // Only the menu bar stays. Quit, Send Feedback and Check for Updates remain enabled meanwhile.
    centralWidget()->setVisible(!loading);
    refreshAction_->setEnabled(!loading);
    settingsAction_->setEnabled(!loading);
}

// The settings window is made on the first call and kept; later calls reuse it and its
// AccountsPage. It is a child of this window with the Qt::Window flag, so it is a separate
// top-level window that goes when the main window is destroyed.
void MainWindow::openSettings() {
    if (!settingsWindow_) {
        settingsWindow_ = new QWidget(this, Qt::Window);
        settingsWindow_->setObjectName(QStringLiteral("settingsWindow"));
        settingsWindow_->setWindowTitle(QStringLiteral("Settings"));
        settingsWindow_->setFixedSize(settingsSize);
        auto* layout = new QVBoxLayout(settingsWindow_);
        layout->setContentsMargins(0, 0, 0, 0);
        // This AccountsPage is separate from the one in the stack, but it reads the same state and
        // update controller.
        layout->addWidget(new AccountsPage(bridge_.state(), services_.updates, settingsWindow_));
        auto* close = new QAction(settingsWindow_);
        close->setObjectName(QStringLiteral("closeSettingsAction"));
        // The action belongs to the settings window and keeps the default window shortcut context,
        // so these keys close only that window.
        close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
        connect(close, &QAction::triggered, settingsWindow_, &QWidget::close);
        settingsWindow_->addAction(close);
    }
    // The window is re-centred on the main window only when hidden. A settings window moved while
    // open stays where it is; each reopening centres it again.
    if (!settingsWindow_->isVisible()) {
        QRect frame = settingsWindow_->frameGeometry();
        frame.moveCenter(frameGeometry().center());
        settingsWindow_->move(frame.topLeft());
    }
    settingsWindow_->show();
    // raise and activateWindow bring a window that is already open to the front.
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

// A notice is shown only when the update controller returns one. Its single OK button has the
// cancel role and no action.
void MainWindow::checkForUpdates() {
    if (const auto notice = services_.updates.checkForUpdates()) {
        ConfirmDialog::present(this, QStringLiteral("Nudgerly"), qtText(*notice),
                               {{QStringLiteral("OK"), ConfirmButton::Role::cancel, nullptr}});
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window stays until the shutdown it starts has finished and the program ends.
    event->ignore();
    services_.requestQuit();
}

// Later show events, such as after hiding the window, do not emit firstShown again.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        emit firstShown();
    }
}

}  // namespace nudgerly
