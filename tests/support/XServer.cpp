#include "support/XServer.h"

#include "support/BoardProcess.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <sys/shm.h>

namespace numora::test {

XServer::XServer(const QSize& screen) : FScreen(screen) {}

XServer::~XServer() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000))
            FProcess.kill();
        FProcess.waitForFinished();
    }
    if (!FDisplay.isEmpty()) {
        if (FHadDisplay)
            qputenv("DISPLAY", FDisplayBefore);
        else
            qunsetenv("DISPLAY");
        if (FHadFrameBuffer)
            qputenv("NUMORA_TEST_FRAME_BUFFER", FFrameBufferBefore);
        else
            qunsetenv("NUMORA_TEST_FRAME_BUFFER");
    }
    // The server leaves the shared memory of its frame buffer behind.
    if (FFrameBufferId >= 0)
        ::shmctl(FFrameBufferId, IPC_RMID, nullptr);
}

QString XServer::start() {
    // -displayfd: the server takes the first free display number and writes
    // it once it listens, so no number is guessed and no race is lost.
    // -noreset: a program connecting while the last one leaves is not refused.
    // -shmem: the frame buffer in shared memory, where a screenshot is read
    // without asking the server (a screenshot through the server grabs it and
    // holds every other program on it back for as long as it takes).
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    EndWithTest(FProcess);
    FProcess.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(FScreen.width()).arg(FScreen.height()),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                    QStringLiteral("-shmem")});
    if (!FProcess.waitForStarted(10000))
        return QStringLiteral("cannot start Xvfb: ") + FProcess.errorString();
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.endsWith('\n') && clock.elapsed() < 30000 &&
           FProcess.state() == QProcess::Running) {
        FProcess.waitForReadyRead(1000);
        number += FProcess.readAllStandardOutput();
    }
    if (!number.endsWith('\n'))
        return QStringLiteral("Xvfb did not take clients within 30 s: ") +
               QString::fromLocal8Bit(FProcess.readAllStandardError());
    FDisplay = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    FHadDisplay = qEnvironmentVariableIsSet("DISPLAY");
    FDisplayBefore = qgetenv("DISPLAY");
    qputenv("DISPLAY", FDisplay.toLatin1());
    const auto shmid = QRegularExpression(QStringLiteral("screen 0 shmid (\\d+)"))
                           .match(QString::fromLocal8Bit(FProcess.readAllStandardError()));
    FFrameBufferId = shmid.hasMatch() ? shmid.captured(1).toInt() : -1;
    FHadFrameBuffer = qEnvironmentVariableIsSet("NUMORA_TEST_FRAME_BUFFER");
    FFrameBufferBefore = qgetenv("NUMORA_TEST_FRAME_BUFFER");
    if (FFrameBufferId >= 0)
        qputenv("NUMORA_TEST_FRAME_BUFFER", QByteArray::number(FFrameBufferId));
    else
        qunsetenv("NUMORA_TEST_FRAME_BUFFER");
    return {};
}

} // namespace numora::test
