#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace numora::test {

// A private PulseAudio server with one null sink: an audio output device for
// tests on a machine without a sound card. It lives in a folder of its own
// and ends with this object (or with the test program). start() points this
// process's sound clients at it through PULSE_SERVER, so it must run before
// the first player or device list is created.
class PulseNullSink {
public:
    PulseNullSink();
    ~PulseNullSink();
    PulseNullSink(const PulseNullSink&) = delete;
    PulseNullSink& operator=(const PulseNullSink&) = delete;

    // Returns an error text, empty once the server accepts clients.
    QString start();
    // Streams that clients are playing into the server right now.
    int streams() const;
    // Stops the server (SIGSTOP) or lets it go on: a server that does not answer.
    bool setStopped(bool stopped);

private:
    QTemporaryDir FRoot;
    std::unique_ptr<QProcess> FProcess;
};

} // namespace numora::test
