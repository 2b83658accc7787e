#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

namespace nudgerly::test {

// One object of the program on the accessibility bus, as a screen reader addresses it.
struct ReaderObject {
    QString service;
    QString path;

    bool operator==(const ReaderObject&) const = default;
};

// The program read over the accessibility bus (AT-SPI) of the session bus it runs in, as a screen
// reader reads it: the objects' roles, names, labels, texts and states, and the focus and text events
// the program's bridge sends. Run inside the program under test: a call waits with the events running,
// as the bridge answers on the same thread.
class ReaderBus : public QObject {
    Q_OBJECT

public:
    // Connects to the accessibility bus, asks for focus and text events and waits for the program to
    // be announced; whether it was.
    bool connect();

    // Returns once the program has handled what it was sent and the reader has every event it sent.
    void settle();
    // The object of the window that has focus, as the last focus event named it.
    ReaderObject focused() const { return focused_; }
    // The texts inserted by the events since the last call, oldest first.
    QStringList takeInsertedTexts();

    // The object a Qt accessible interface is published as.
    ReaderObject objectFor(QObject& object) const;

    QString name(const ReaderObject& object) const;
    QString roleName(const ReaderObject& object) const;
    QString text(const ReaderObject& object) const;        // empty without the text interface
    QStringList labels(const ReaderObject& object) const;  // what labels it (labelled-by)
    QList<ReaderObject> children(const ReaderObject& object) const;
    bool hasState(const ReaderObject& object, int state) const;

    // What a screen reader says of the object when it gets focus: its label (else its name), its role,
    // and for a combo box the value it shows, as "label: role = value".
    QString spoken(const ReaderObject& object) const;

    // States of ATSPI_STATE_TYPE.
    static constexpr int enabledState = 8;
    static constexpr int focusedState = 12;
    static constexpr int selectedState = 23;

private slots:
    void stateChanged(const QDBusMessage& event);
    void textChanged(const QDBusMessage& event);

private:
    QDBusMessage call(const ReaderObject& object, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) const;

    QDBusConnection bus_{QString()};
    QString program_;
    ReaderObject focused_;
    QStringList inserted_;
};

}  // namespace nudgerly::test
