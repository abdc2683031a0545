#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSize>
#include <QString>

namespace numora::test {

// A private X server (Xvfb) with one screen of a given size, without a window
// manager. While it runs, DISPLAY names it in this process, so that the X
// tools of XSession and every program started from here use it, and
// NUMORA_TEST_FRAME_BUFFER names the shared memory of its frame buffer, from
// which XSession takes its screenshots; what was named before comes back
// when it ends.
class XServer {
public:
    explicit XServer(const QSize& screen);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts the server and waits until it takes clients; the reason when it
    // could not, empty on success.
    QString start();
    QString display() const { return FDisplay; }

private:
    QSize FScreen;
    QProcess FProcess;
    QString FDisplay;
    QByteArray FDisplayBefore;
    bool FHadDisplay = false;
    int FFrameBufferId = -1;
    QByteArray FFrameBufferBefore;
    bool FHadFrameBuffer = false;
};

} // namespace numora::test
