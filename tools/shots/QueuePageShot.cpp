/*
 * Paints a made-up link preview picture into a temporary folder, then renders the queue page over
 * the activity bar for three states and saves each at 1000×650. In the Messages shot, the selected
 * item's link preview points at that picture, so the link card has an image to load through the
 * fixture's manual executor.
 */
#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Shot.h"
#include "statefakes/ScreenFixture.h"
#include "ui/kit/Divider.h"
#include "ui/shell/ActivityBar.h"
#include "ui/shell/CommandCenterPage.h"

namespace nudgerly::test {
namespace {

// A stand-in for a shared page's picture: a sky, a sun and hills.
std::string writePreviewPicture(const QTemporaryDir& folder) {
    // The sun and the hills are placed relative to this 640×336 size; the hills reach past the
    // picture's edges.
    QImage picture(640, 336, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, picture.height());
    sky.setColorAt(0, QColor(0x8E, 0xC5, 0xFC));
    sky.setColorAt(1, QColor(0xE0, 0xF0, 0xFF));
    painter.fillRect(picture.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xC8, 0x57));
    painter.drawEllipse(QPoint(480, 90), 46, 46);
    painter.setBrush(QColor(0x5B, 0xA1, 0x5B));
    painter.drawEllipse(QRect(-120, 210, 560, 260));
    painter.setBrush(QColor(0x3F, 0x7F, 0x4A));
    painter.drawEllipse(QRect(260, 230, 520, 240));
    // The painter must end before saving so that the file holds the finished drawing.
    painter.end();
    // The file has no extension, so the PNG format is named explicitly when saving.
    const QString path = folder.filePath(QStringLiteral("preview"));
    if (!picture.save(path, "PNG")) {
        throw std::runtime_error("Couldn't write the link preview picture.");
    }
    return path.toStdString();
}

// The queue page over the activity bar, as the window's detail area shows it.
void saveQueuePage(ShotContext& context, const PublishedState& state, const QString& name) {
    ScreenFixture screen;
    // This replaces the fixture's default state with the one given.
    screen.state.published().replaceAll(state);
    QWidget page;
    auto* stack = new QVBoxLayout(&page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // A stretch of 1 gives the page all of the remaining height; the divider and the activity bar
    // keep their own heights.
    stack->addWidget(new CommandCenterPage(screen.state, screen.previewImages()), 1);
    stack->addWidget(new Divider);
    stack->addWidget(new ActivityBar(screen.state));
    // Let the page hear of the state, read its preview picture and hear of that.
    QCoreApplication::processEvents();
    screen.work.runAll();
    QCoreApplication::processEvents();
    context.save(page, name, QSize(1000, 650));
}

}  // namespace
}  // namespace nudgerly::test

NUDGERLY_SHOT(queuePage,
              "The queue page with a Messages item (bubble, link card with picture, suggested reply), "
              "with a Gmail item, and with nothing selected in the completed view") {
    using namespace nudgerly;
    using namespace nudgerly::test;
    // The folder and the picture are removed when `folder` goes out of scope, which happens after
    // all three shots.
    QTemporaryDir folder;
    const std::string picture = writePreviewPicture(folder);
    // Selects the Messages item "messages-maya" and points its link preview at the drawn picture.
    saveQueuePage(context,
                  withSelectedItem(stateFixture("messagesDetail"), ReviewSource::messages, "messages-maya",
                                   [&](ReviewItem& item) { item.messageLinkPreview->imagePath = picture; }),
                  "queue-messages-item");
    saveQueuePage(context, stateFixture("gmailDetail"), "queue-gmail-item");
    saveQueuePage(context, stateFixture("nothingCompleted"), "queue-completed-nothing-selected");
}
