/*
 * Runs a private copy of the program as a child process. The constructor prepares folder,
 * environment and copy and keeps a failure for launch() to report. configure(), setVariable() and
 * bindMount() take effect only when called before launch(), and the destructor ends a run that is
 * still going.
 */
#include "support/BoardRun.h"

#include "data/ProfileFile.h"
#include "support/BoardProcess.h"

namespace numora::test {

BoardRun::BoardRun(const QString& platform) {
    QProcessEnvironment environment = BoardEnvironment(platform);
    // What the libraries it loads keep there (a sound server they start, for
    // one) stays with this run.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime.path());
    setProcessEnvironment(environment);
    setProcessChannelMode(QProcess::ForwardedErrorChannel);
    EndWithTest(*this);
    const QString copy =
        FFolder.isValid() ? CopyProgram(FFolder.path(), QStringLiteral("NUMORA")) : QString();
    if (copy.isEmpty() || !FRuntime.isValid())
        FSetUpError = QStringLiteral("the program could not be copied into a folder of its own");
    setProgram(copy);
}

BoardRun::~BoardRun() {
    // QProcess's own destructor would kill a running child at once; ending it here first gives it
    // time to handle SIGTERM.
    if (state() == QProcess::NotRunning)
        return;
    terminate();
    if (!waitForFinished(10000)) {
        kill();
        waitForFinished(10000);
    }
}

bool BoardRun::configure(const QString& serverHost, int displaySetting) {
    // The && stops at the first failure, so Option.Ini is not written when Config.Ini could not
    // be.
    return ProfileFile::write(filePath(QStringLiteral("Config.Ini")), QStringLiteral("SERVER"),
                              QStringLiteral("SERVER_IP_NAME"), serverHost) &&
           ProfileFile::write(filePath(QStringLiteral("Option.Ini")), QStringLiteral("DID"),
                              QStringLiteral("DISPLAY_SETTING"), QString::number(displaySetting));
}

void BoardRun::setVariable(const QString& name, const QString& value) {
    QProcessEnvironment environment = processEnvironment();
    environment.insert(name, value);
    setProcessEnvironment(environment);
}

void BoardRun::bindMount(const QString& source, const QString& target) {
    FBindMounts << source << target;
}

QString BoardRun::launch() {
    if (!FSetUpError.isEmpty())
        return FSetUpError;
    if (!FBindMounts.isEmpty()) {
        // unshare and the shell exec the program in turn: it keeps the
        // process id that the test signals.
        const QStringList program =
            QStringList{QStringLiteral("--"), this->program()} + arguments();
        // With one pair the shell gets "sh source target -- program": the first word becomes $0,
        // the loop mounts source over target and shifts both away, the next shift drops "--", and
        // exec runs the rest. Because of -e, a failed mount ends the shell before the program
        // starts.
        setArguments(
            QStringList{QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-ec"),
                        QStringLiteral("while [ \"$1\" != -- ]; do mount --bind \"$1\" \"$2\"; "
                                       "shift 2; done; shift; exec \"$@\""),
                        QStringLiteral("sh")} +
            FBindMounts + program);
        setProgram(QStringLiteral("unshare"));
        // Program and arguments now hold the wrapped command, so a second launch() must not wrap
        // it again.
        FBindMounts.clear();
    }
    start();
    // With bind mounts this waits for unshare to start, not for the program behind it.
    if (!waitForStarted())
        return program() + QStringLiteral(" did not start: ") + errorString();
    return {};
}

} // namespace numora::test
