#include "platform/service/Log.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace numora {

Q_LOGGING_CATEGORY(lcDb, "numora.db", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBoard, "numora.board", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "numora.update", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "numora.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScreen, "numora.screen", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHealth, "numora.health", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStartup, "numora.startup", QtInfoMsg)

namespace {

// The service manager names the stream it connected in JOURNAL_STREAM as
// "device:inode"; standard error may have been redirected since.
bool stderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat own = {};
    if (!stream || ::fstat(STDERR_FILENO, &own) != 0)
        return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    return std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 &&
           device == static_cast<unsigned long long>(own.st_dev) &&
           inode == static_cast<unsigned long long>(own.st_ino);
}

int syslogPriority(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return 7;
    case QtInfoMsg:
        return 6;
    case QtWarningMsg:
        return 4;
    // An end by qFatal is this program's crisis, not the system's: priority 0
    // (emergency) would reach every terminal of the machine.
    case QtCriticalMsg:
    case QtFatalMsg:
        return 2;
    }
    return 6;
}

void toJournal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray prefix = QByteArray("<") + QByteArray::number(syslogPriority(type)) + '>';
    QByteArray text = prefix;
    if (context.category && std::strcmp(context.category, "default") != 0)
        text += QByteArray(context.category) + ": ";
    // Every line of a message carries the priority: the journal files each
    // line on its own.
    text += message.toLocal8Bit();
    const QByteArray nextLine = QByteArray("\n") + prefix;
    text.replace("\n", nextLine);
    text += '\n';
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t written = ::write(STDERR_FILENO, text.constData() + done,
                                        static_cast<size_t>(text.size() - done));
        if (written <= 0)
            return;
        done += written;
    }
}

} // namespace

void InstallJournalLogging() {
    if (stderrIsJournal())
        qInstallMessageHandler(&toJournal);
}

} // namespace numora
