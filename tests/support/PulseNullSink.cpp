/*
 * Starts a PulseAudio daemon on a Unix socket inside a temporary folder and makes it the default
 * server of this process. start() waits for the socket file and only then sets PULSE_SERVER, which
 * the pactl child in streams() inherits. setStopped() freezes and resumes the daemon through
 * signals, and the destructor kills it.
 */
#include "support/PulseNullSink.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <signal.h>
#include <sys/prctl.h>

namespace numora::test {

PulseNullSink::PulseNullSink() : FRoot(QDir::tempPath() + QStringLiteral("/numora-pulse-XXXXXX")) {}

PulseNullSink::~PulseNullSink() {
    if (FProcess && FProcess->state() != QProcess::NotRunning) {
        // SIGKILL also ends a daemon that setStopped() has suspended; SIGTERM would stay pending
        // until it was resumed.
        FProcess->kill();
        FProcess->waitForFinished(5000);
    }
}

QString PulseNullSink::start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty())
        return QStringLiteral("pulseaudio is not installed");
    if (!FRoot.isValid())
        return QStringLiteral("cannot create a temporary folder: ") + FRoot.errorString();
    const QString socket = FRoot.filePath(QStringLiteral("native"));

    // Its own home and runtime folder: nothing of a user's sound setup is read or changed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), FRoot.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRoot.path());
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), FRoot.path());
    env.remove(QStringLiteral("DISPLAY"));
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(FRoot.filePath(QStringLiteral("pulse.log")));
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->start(program,
                   {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("-n"),
                    QStringLiteral("--load=module-null-sink sink_name=nullsink"),
                    QStringLiteral("--load=module-native-protocol-unix "
                                   "auth-anonymous=1 socket=") +
                        socket});
    if (!process->waitForStarted(10000))
        return QStringLiteral("cannot start pulseaudio: ") + process->errorString();
    // Kept in the member only once it runs, so after a failed start FProcess stays empty and the
    // other methods see no server.
    FProcess = std::move(process);

    QDeadlineTimer deadline(15000);
    while (!QFileInfo::exists(socket)) {
        // Waits 50 ms between looks at the socket and notices at the same time when the daemon has
        // ended.
        if (FProcess->waitForFinished(50))
            return QStringLiteral("pulseaudio ended at start-up");
        if (deadline.hasExpired())
            return QStringLiteral("pulseaudio did not open its socket");
    }
    // Set last, so a failed start leaves the variable as it was.
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toUtf8());
    return {};
}

int PulseNullSink::streams() const {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    // A failed query counts as no streams. With the server stopped, pactl gets no answer, so this
    // can take the full 10 s and then return 0.
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
        return 0;
    const QByteArray lines = pactl.readAllStandardOutput().trimmed();
    // pactl prints one line per stream. The trimmed text of two streams holds one newline, hence
    // the + 1; empty text is handled apart because it would count as 1.
    return lines.isEmpty() ? 0 : static_cast<int>(lines.count('\n')) + 1;
}

bool PulseNullSink::setStopped(bool stopped) {
    // The state test matters: without a running process processId() is 0, and kill() with 0 would
    // signal the test program's own process group.
    return FProcess && FProcess->state() == QProcess::Running &&
           ::kill(static_cast<pid_t>(FProcess->processId()), stopped ? SIGSTOP : SIGCONT) == 0;
}

} // namespace numora::test
