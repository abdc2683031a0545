/*
 * Prepares the surroundings of a child run of the program and reads back what the run leaves
 * behind. Before the start come the environment, an executable copy and the tie to the test's
 * lifetime; afterwards the folder listing, the start-up marks and the error logs can be compared.
 * The functions share no state.
 */
#include "support/BoardProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <csignal>
#include <sys/prctl.h>

namespace numora::test {

int ClosedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    // The system chose this port, and probe stops listening when it is destroyed on return, so a
    // connection is refused instead of waiting.
    return probe.serverPort();
}

QProcessEnvironment BoardEnvironment(const QString& platform) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("NUMORA_UPDATE_URL"),
                       QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort()));
    return environment;
}

QString CopyProgram(const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    // QFile::copy never overwrites, so a file already at this path also gives the empty result.
    if (!QFile::copy(QStringLiteral(NUMORA_BINARY), path))
        return {};
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

QStringList FolderContents(const QString& folder) {
    const QDir root(folder);
    QStringList contents;
    // Links are not followed: a link to a folder is listed without the "/" and its contents are
    // left out.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        contents << root.relativeFilePath(entry.filePath()) +
                        (entry.isDir() && !entry.isSymLink() ? QStringLiteral("/") : QString());
    }
    contents.sort();
    return contents;
}

std::vector<StartupMark> StartupMarks(const QByteArray& standardError) {
    const QByteArray prefix = "numora.startup: ";
    std::vector<StartupMark> marks;
    for (const QByteArray& line : standardError.split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        // The last space parts the time from the step, so a step may hold spaces: "numora.startup:
        // window shown 12.5" gives "window shown" and 12.5.
        const qsizetype space = line.lastIndexOf(' ');
        bool ok = false;
        const double atMs = line.mid(space + 1).toDouble(&ok);
        if (ok)
            marks.push_back({line.mid(prefix.size(), space - prefix.size()), atMs});
    }
    return marks;
}

QList<QByteArray> ErrorLogs(const QString& folder) {
    const QDir logs(folder + QStringLiteral("NUMORA_Errlog"));
    QList<QByteArray> contents;
    for (const QString& name : logs.entryList(QDir::Files, QDir::Name)) {
        QFile log(logs.filePath(name));
        // A log that cannot be opened still adds an empty entry, which keeps one entry per file.
        contents << (log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray());
    }
    return contents;
}

void EndWithTest(QProcess& process) {
    // The modifier runs in the child between fork and exec, so this must be called before the
    // process starts.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace numora::test
