#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QLocalSocket>
#include <QString>
#include <QStringList>

namespace numora::test {

// The QEMU machine protocol over its unix socket: pictures of the screen,
// keys, the pointer of a USB tablet, a power cut, the end.
class Qmp {
public:
    // Connects and leaves the greeting; the error, empty on success.
    QString connect(const QString& socketPath, int timeoutMs);

    // One command; its "return" value, or an object with "error" (also when
    // no answer came in time).
    QJsonObject execute(const QString& command, const QJsonObject& arguments = {});

    // The screen as the guest shows it; a null image when QEMU gave none.
    QImage screendump(const QString& pngPath);
    // Presses and releases keys together, as QEMU's qcode names them ("ret").
    bool sendKeys(const QStringList& qcodes);
    // Moves the tablet's pointer to a screen pixel.
    bool movePointer(const QPoint& pixel, const QSize& screen);
    // Left clicks in a row at a screen pixel; two make a double-click.
    bool click(const QPoint& pixel, const QSize& screen, int count);

private:
    QJsonObject readReply(int timeoutMs);

    QLocalSocket FSocket;
    QByteArray FBuffer;
};

} // namespace numora::test
