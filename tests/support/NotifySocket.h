#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

namespace numora::test {

// A service manager's notification socket for one program under test: a
// datagram socket in the abstract namespace (reachable from any account),
// whose NOTIFY_SOCKET value is name(). It records every message with the
// user id of its sender.
class NotifySocket : public QObject {
    Q_OBJECT
public:
    NotifySocket();
    ~NotifySocket() override;

    bool isOpen() const { return FFd >= 0; }
    QString name() const { return FName; } // "@..."

    struct Message {
        QString text;
        uint uid;
        qint64 pid;
    };
    const QList<Message>& messages() const { return FMessages; }
    // How many messages so far have exactly this text ("READY=1").
    int count(const QString& text) const;
    void clear() { FMessages.clear(); }

private:
    void readAll();

    int FFd = -1;
    QString FName;
    QSocketNotifier* FNotifier = nullptr;
    QList<Message> FMessages;
};

} // namespace numora::test
