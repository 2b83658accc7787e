#include "ReaderNameTests.h"

#include <QAccessible>
#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QTest>

#include "ShownMainWindow.h"

namespace nudgerly::test {
namespace {

// The bridge answers on this thread, so a call waits with the events running.
QDBusMessage ask(const QDBusConnection& bus, const QDBusMessage& call) {
    QDBusPendingCall pending = bus.asyncCall(call, 5000);
    const QDeadlineTimer deadline(6000);
    while (!pending.isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return pending.reply();
}

QString accessibleName(const QDBusConnection& bus, const QString& service, const QString& path) {
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
    get << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
    return ask(bus, get).arguments().value(0).value<QDBusVariant>().variant().toString();
}

// The applications the registry knows: their bus names.
QStringList applications(const QDBusConnection& bus) {
    const QDBusMessage reply =
        ask(bus, QDBusMessage::createMethodCall("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                                "org.a11y.atspi.Accessible", "GetChildren"));
    QStringList names;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return names;
    }
    const auto children = reply.arguments().value(0).value<QDBusArgument>();
    children.beginArray();
    while (!children.atEnd()) {
        QString name;
        QDBusObjectPath path;
        children.beginStructure();
        children >> name >> path;
        children.endStructure();
        names << name;
    }
    children.endArray();
    return names;
}

constexpr uint labelledBy = 2;  // ATSPI_RELATION_LABELLED_BY

// The names of what labels the object at `path`.
QStringList labelNames(const QDBusConnection& bus, const QString& service, const QString& path) {
    const QDBusMessage reply =
        ask(bus, QDBusMessage::createMethodCall(service, path, "org.a11y.atspi.Accessible", "GetRelationSet"));
    QStringList names;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return names;
    }
    const auto relations = reply.arguments().value(0).value<QDBusArgument>();
    relations.beginArray();
    while (!relations.atEnd()) {
        uint type = 0;
        relations.beginStructure();
        relations >> type;
        relations.beginArray();
        while (!relations.atEnd()) {
            QString target;
            QDBusObjectPath targetPath;
            relations.beginStructure();
            relations >> target >> targetPath;
            relations.endStructure();
            if (type == labelledBy) {
                names << accessibleName(bus, target, targetPath.path());
            }
        }
        relations.endArray();
        relations.endStructure();
    }
    relations.endArray();
    return names;
}

}  // namespace

ReaderNameTests::ReaderNameTests() = default;
ReaderNameTests::~ReaderNameTests() = default;

void ReaderNameTests::initTestCase() {
    shown_ = std::make_unique<ShownMainWindow>();
    QVERIFY(shown_->present());
}

void ReaderNameTests::cleanupTestCase() {
    shown_.reset();
}

void ReaderNameTests::everyComboBoxIsLabelledByItsName() {
    const QDBusMessage address =
        ask(QDBusConnection::sessionBus(),
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    QVERIFY2(address.type() == QDBusMessage::ReplyMessage, qPrintable(address.errorMessage()));
    const QDBusConnection bus =
        QDBusConnection::connectToBus(address.arguments().value(0).toString(), QStringLiteral("reader"));
    QVERIFY(bus.isConnected());

    // The bridge announces the program to the registry once it is up.
    QStringList programs;
    const QDeadlineTimer deadline(8000);
    while ((programs = applications(bus)).isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCOMPARE(programs.size(), 1);
    const QString program = programs.first();

    QStringList heard;
    for (QComboBox* box : shown_->window.findChildren<QComboBox*>()) {
        const QString path = QStringLiteral("/org/a11y/atspi/accessible/%1")
                                 .arg(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(box)));
        const QStringList labels = labelNames(bus, program, path);
        heard << (labels.isEmpty()
                      ? box->objectName() + " (no label; named \u201C" + accessibleName(bus, program, path) + "\u201D)"
                      : labels.join(' '));
    }
    heard.sort();
    QCOMPARE(heard, QStringList({"Area", "Local AI model", "Lookback", "Sort", "Status", "Type"}));
}

}  // namespace nudgerly::test
