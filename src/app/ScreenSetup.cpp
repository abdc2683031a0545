#include "app/ScreenSetup.h"

#include "data/Health.h"
#include "data/ProfileFile.h"
#include "platform/modal/EndRequest.h"
#include "platform/screen/ScreenScale.h"
#include "platform/service/Log.h"
#include "platform/service/StopSignals.h"
#include "platform/text/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace numora {

namespace {

char** gArgv = nullptr;
// The program file as found at the start. The kernel's link to the running
// image names the old, deleted file once an update has replaced it.
QByteArray gProgram;
// The whole factor for the layout in force; Qt took its part at the start.
std::optional<double> gFactor;
// Set in the environment of the image started again for the chosen layout.
const char* const kStartedAgain = "NUMORA_STARTED_FOR_LAYOUT";
bool gStartedAgain = false;

// Nothing open passes to the new program image: the X connection, the
// instance lock and any database connection end with this one.
void closeEverythingOnExec() {
    const QStringList open =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : open) {
        const int fd = name.toInt();
        if (fd > 2)
            fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
}

} // namespace

void PrepareScreenScale(char** argv) {
    gArgv = argv;
    gStartedAgain = qEnvironmentVariableIsSet(kStartedAgain);
    qunsetenv(kStartedAgain);
    // Without an application object the program folder comes from the kernel,
    // as the application object itself would take it.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    gProgram = QFile::encodeName(program);
    const QString option = QFileInfo(program).absolutePath() + QStringLiteral("/Option.Ini");
    const std::optional<QString> display =
        ProfileFile::read(option, QStringLiteral("DID"), QStringLiteral("DISPLAY_SETTING"));
    gFactor = ApplyScreenScale(LayoutSize(ParseDecimal(display.value_or(QString())).value_or(0)));
}

std::optional<double> ScreenScaleFactor() {
    return gFactor;
}

bool StartedAgainForLayout() {
    return gStartedAgain;
}

double BoardStageFactor() {
    return StagePartOf(gFactor.value_or(1.0));
}

void RestartForLayout(int displaySetting) {
    if (!gFactor || !gArgv || gProgram.isEmpty() || !qEnvironmentVariableIsEmpty("NUMORA_SCALE"))
        return;
    const std::optional<QSize> screen = ScreenSizeBeforeStart();
    if (!screen)
        return;
    const double factor = scaleFactor(*screen, LayoutSize(displaySetting), std::nullopt);
    // The stage's part can change without a restart; Qt's part cannot.
    const bool sameQtPart = std::abs(QtPartOf(factor) - QtPartOf(*gFactor)) < 1e-9;
    gFactor = factor;
    Health::scaleFactor(gFactor);
    if (sameQtPart)
        return;
    std::fflush(nullptr);
    closeEverythingOnExec();
    // A stop signal must not be lost on the way: from here on it stays
    // pending, through execv, until the new image listens; one that came
    // before and waits in the pipe ends this start instead.
    const sigset_t before = StopSignals::block();
    StopSignals::takePending();
    if (EndRequest::filed()) {
        StopSignals::restoreMask(before);
        return;
    }
    qputenv(kStartedAgain, "1");
    execv(gProgram.constData(), gArgv);
    qunsetenv(kStartedAgain);
    StopSignals::restoreMask(before);
    qCWarning(lcScreen, "Cannot start again for the chosen layout; it shows from the next start.");
}

} // namespace numora
