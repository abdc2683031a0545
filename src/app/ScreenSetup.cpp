#include "app/ScreenSetup.h"

#include "data/Health.h"
#include "data/ProfileFile.h"
#include "platform/ScreenScale.h"
#include "platform/Text.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace numora {

namespace {

char** gArgv = nullptr;
// The whole factor for the layout in force; Qt took its part at the start.
std::optional<double> gFactor;

const char* const kProgram = "/proc/self/exe";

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
    // Without an application object the program folder comes from the kernel,
    // as the application object itself would take it.
    const QString program = QFileInfo(QString::fromLatin1(kProgram)).canonicalFilePath();
    const QString option = QFileInfo(program).absolutePath() + QStringLiteral("/Option.Ini");
    const std::optional<QString> display =
        ProfileFile::read(option, QStringLiteral("DID"), QStringLiteral("DISPLAY_SETTING"));
    gFactor = ApplyScreenScale(LayoutSize(ParseDecimal(display.value_or(QString())).value_or(0)));
}

std::optional<double> ScreenScaleFactor() {
    return gFactor;
}

double BoardStageFactor() {
    return StagePartOf(gFactor.value_or(1.0));
}

void RestartForLayout(int displaySetting) {
    if (!gFactor || !gArgv || !qEnvironmentVariableIsEmpty("NUMORA_SCALE"))
        return;
    const std::optional<QSize> screen = ScreenSizeBeforeStart();
    if (!screen)
        return;
    const double factor = ScaleFactor(*screen, LayoutSize(displaySetting), std::nullopt);
    // The stage's part can change without a restart; Qt's part cannot.
    const bool sameQtPart = std::abs(QtPartOf(factor) - QtPartOf(*gFactor)) < 1e-9;
    gFactor = factor;
    Health::ScaleFactor(gFactor);
    if (sameQtPart)
        return;
    std::fflush(nullptr);
    closeEverythingOnExec();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(kProgram, gArgv);
    std::fprintf(stderr,
                 "Cannot start again for the chosen layout; it shows from the next start.\n");
}

} // namespace numora
