/*
 * Reads the program's accessibility tree as a screen reader would, over the AT-SPI bus that Qt's
 * bridge serves. connect must run first: it fetches the accessibility bus address from the session
 * bus, subscribes to focus and text-insert signals, and registers those events with the registry.
 * It then waits for the single program whose service every later call uses. Signals arrive only
 * while events are processed, so every call pumps the event loop, and settle drains them before
 * focused_ or inserted_ is read.
 */
#include "ReaderBus.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>

namespace nudgerly::test {
namespace {

constexpr char accessible[] = "org.a11y.atspi.Accessible";
constexpr uint labelledBy = 2;  // ATSPI_RELATION_LABELLED_BY

// The bridge answers on this thread, so a call waits with the events running.
QDBusMessage ask(const QDBusConnection& bus, const QDBusMessage& call) {
    // The call's own 5 s timeout falls inside the 6 s loop, so normally the loop ends with either
    // the answer or the bus's timeout error rather than by giving up first.
    QDBusPendingCall pending = bus.asyncCall(call, 5000);
    const QDeadlineTimer deadline(6000);
    while (!pending.isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return pending.reply();
}

// Reads an AT-SPI array of (service, object path) structures, as both GetChildren and relation
// targets send them; an empty array gives an empty list.
QList<ReaderObject> objects(const QDBusArgument& list) {
    QList<ReaderObject> found;
    list.beginArray();
    while (!list.atEnd()) {
        QString service;
        QDBusObjectPath path;
        list.beginStructure();
        list >> service >> path;
        list.endStructure();
        found.append({service, path.path()});
    }
    list.endArray();
    return found;
}

}  // namespace

bool ReaderBus::connect() {
    const QDBusMessage address =
        ask(QDBusConnection::sessionBus(),
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    if (address.type() != QDBusMessage::ReplyMessage) {
        return false;
    }
    bus_ = QDBusConnection::connectToBus(address.arguments().value(0).toString(), QStringLiteral("reader"));
    if (!bus_.isConnected()) {
        return false;
    }
    bus_.connect(QString(), QString(), "org.a11y.atspi.Event.Object", "StateChanged", this,
                 SLOT(stateChanged(QDBusMessage)));
    bus_.connect(QString(), QString(), "org.a11y.atspi.Event.Object", "TextChanged", this,
                 SLOT(textChanged(QDBusMessage)));
    // Registering asks the registry to forward these events to this connection; the replies are
    // not checked.
    for (const char* event : {"object:state-changed:focused", "object:text-changed"}) {
        QDBusMessage registration = QDBusMessage::createMethodCall(
            "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "RegisterEvent");
        registration << QString::fromLatin1(event) << QStringList() << QString();
        ask(bus_, registration);
    }
    // The bridge announces the program to the registry once it is up.
    const QDeadlineTimer deadline(8000);
    // Polls the root's children until exactly one program is listed; with none or several,
    // program_ stays empty and connect returns false after 8 s.
    while (program_.isEmpty() && !deadline.hasExpired()) {
        const QDBusMessage reply =
            ask(bus_, QDBusMessage::createMethodCall("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                                     accessible, "GetChildren"));
        if (reply.type() == QDBusMessage::ReplyMessage) {
            const QList<ReaderObject> programs = objects(reply.arguments().value(0).value<QDBusArgument>());
            if (programs.size() == 1) {
                program_ = programs.first().service;
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return !program_.isEmpty();
}

void ReaderBus::settle() {
    // The bridge's events come before its answer to a later call and are handled while it is awaited.
    // What the program does in turn (a queued step, a state change its observers hear on the next
    // pass) may send more: a few rounds at least, then until a round brings nothing new.
    for (int round = 0; round < 12; ++round) {
        // Progress is judged by the focused object and the count of inserted texts. From the third
        // round on, a round that changes neither ends settling, and twelve rounds end it
        // regardless.
        const auto before = std::pair(focused_, inserted_.size());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        call({program_, QStringLiteral("/org/a11y/atspi/accessible/root")}, accessible, "GetRoleName");
        QCoreApplication::processEvents();
        if (round >= 2 && std::pair(focused_, inserted_.size()) == before) {
            return;
        }
    }
}

void ReaderBus::stateChanged(const QDBusMessage& event) {
    // Only gaining focus (value 1) updates focused_; losing focus leaves the last focused object
    // in place.
    if (event.arguments().value(0).toString() == QLatin1String("focused") && event.arguments().value(1).toInt() == 1) {
        focused_ = {event.service(), event.path()};
    }
}

void ReaderBus::textChanged(const QDBusMessage& event) {
    if (event.arguments().value(0).toString() == QLatin1String("insert")) {
        // The fourth argument carries the inserted text wrapped in a variant; deletions are
        // ignored.
        inserted_ << event.arguments().value(3).value<QDBusVariant>().variant().toString();
    }
}

QStringList ReaderBus::takeInsertedTexts() {
    settle();
    // Empties the list, so each call returns only the texts inserted since the previous call.
    return std::exchange(inserted_, {});
}

ReaderObject ReaderBus::objectFor(QObject& object) const {
    // Builds the object's path from Qt's unique id for its accessible interface, under the program
    // service found by connect.
    return {program_, QStringLiteral("/org/a11y/atspi/accessible/%1")
                          .arg(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(&object)))};
}

QDBusMessage ReaderBus::call(const ReaderObject& object, const QString& interface, const QString& method,
                             const QVariantList& arguments) const {
    QDBusMessage message = QDBusMessage::createMethodCall(object.service, object.path, interface, method);
    message.setArguments(arguments);
    return ask(bus_, message);
}

QString ReaderBus::name(const ReaderObject& object) const {
    const QDBusMessage reply = call(object, "org.freedesktop.DBus.Properties", "Get",
                                    {QString::fromLatin1(accessible), QStringLiteral("Name")});
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
}

QString ReaderBus::roleName(const ReaderObject& object) const {
    return call(object, accessible, "GetRoleName").arguments().value(0).toString();
}

QString ReaderBus::text(const ReaderObject& object) const {
    const QDBusMessage reply = call(object, "org.a11y.atspi.Text", "GetText", {0, -1});
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
}

QStringList ReaderBus::labels(const ReaderObject& object) const {
    const QDBusMessage reply = call(object, accessible, "GetRelationSet");
    QStringList names;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return names;
    }
    const auto relations = reply.arguments().value(0).value<QDBusArgument>();
    relations.beginArray();
    while (!relations.atEnd()) {
        // Each relation is a type followed by its array of targets; only labelled-by targets
        // contribute, by their names, in order.
        uint type = 0;
        relations.beginStructure();
        relations >> type;
        const QList<ReaderObject> targets = objects(relations);
        relations.endStructure();
        if (type == labelledBy) {
            for (const ReaderObject& target : targets) {
                names << name(target);
            }
        }
    }
    relations.endArray();
    return names;
}

QList<ReaderObject> ReaderBus::children(const ReaderObject& object) const {
    const QDBusMessage reply = call(object, accessible, "GetChildren");
    return reply.type() == QDBusMessage::ReplyMessage ? objects(reply.arguments().value(0).value<QDBusArgument>())
                                                      : QList<ReaderObject>();
}

bool ReaderBus::hasState(const ReaderObject& object, int state) const {
    const QDBusMessage reply = call(object, accessible, "GetState");
    const auto words = reply.arguments().value(0).value<QDBusArgument>();
    QList<uint> bits;
    words.beginArray();
    while (!words.atEnd()) {
        uint word = 0;
        words >> word;
        bits << word;
    }
    words.endArray();
    // States come as 32-bit words, lowest first: for example, state 35 is bit 3 of the second
    // word. A missing word reads as zero, so the state counts as absent.
    return (bits.value(state / 32) & (1U << (state % 32))) != 0;
}

QString ReaderBus::spoken(const ReaderObject& object) const {
    const QStringList labelled = labels(object);
    const QString role = roleName(object);
    // The names of labelling objects replace the object's own name; for example, a combo box
    // labelled Window that shows Seven is spoken as "Window: combo box = Seven".
    QString said = (labelled.isEmpty() ? name(object) : labelled.join(' ')) + QStringLiteral(": ") + role;
    if (role == QLatin1String("combo box")) {
        said += QStringLiteral(" = ") + text(object);
    }
    return said;
}

}  // namespace nudgerly::test
