#pragma once

#include "Qmp.h"
#include "SerialConsole.h"

#include "support/BoardReader.h"
#include "support/FirebirdServer.h"
#include "support/LocalHttpServer.h"
#include "support/UpdateFixtures.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <atomic>
#include <memory>
#include <mutex>

namespace numora::test {

// The stand-in updaters, in the program folder as the hand-over starts
// them. Each notes its start in updater.log.
inline const QByteArray kUpdaterStart = "#!/bin/sh\n"
                                        "cd \"$(dirname \"$0\")\" || exit 1\n"
                                        "echo \"started with $*\" >>updater.log\n";
// Ends with a failure and changes nothing.
inline const QByteArray kFailingUpdater = kUpdaterStart + "exit 1\n";

// A counter PC booted under QEMU from a Debian 12 system with the built
// package installed by apt (scripts/boot-image.sh makes it): systemd as
// PID 1, the X server on a virtual graphics card, a sound card recorded to a
// wav file, the POS database on a private Firebird server of this machine
// (10.0.2.2 from the guest), and an update server of this machine that
// serves releases signed with the site's key.
class CounterPc {
public:
    // The guest's screen, as its graphics card is set.
    static constexpr QSize kScreen{1920, 1080};

    // How the update server answers.
    enum class UpdateServer { Answers, Silent, Trickles };

    // root: the guest's root folder with the package installed; deb: the
    // package; out: the folder for disk images, pictures and logs.
    CounterPc(const QString& root, const QString& deb, const QString& out);
    ~CounterPc();
    CounterPc(const CounterPc&) = delete;
    CounterPc& operator=(const CounterPc&) = delete;

    // The POS server with its rows, the update server offering nothing, the
    // site's signing key, the installed program's version; the error, empty
    // on success.
    QString startServers(const QStringList& posRows);
    // The site's settings written into the root folder as an installer would
    // before the first start: the POS server and the layout (the two
    // first-start questions), the database password, the update server, and
    // failure boxes that close themselves after boxTimeout seconds.
    QString prepareSite(int boxTimeout);
    QString makeDisk(const QString& folder, const QString& image, const QString& size);
    // Boots disk.img of the output folder, with further read-only drives.
    QString startMachine(const QStringList& extraDrives = {});
    void stopMachine();

    // A cabinet of the updater script and, for minor >= 0, the installed
    // program with that second version number as NUMORA.new; its program's
    // SHA-256 in sha.
    QString updaterCabinet(const QByteArray& updater, int minor, QByteArray& cabinet,
                           QByteArray* sha = nullptr);
    // Signs and serves a release: the version file offering `offered` and
    // the cabinet (numora_sign --release with the site's key).
    QString publish(int offered, const QByteArray& cabinet);
    void setUpdateServer(UpdateServer behaviour) { FUpdateBehaviour = behaviour; }

    // A picture of the screen, kept in the output folder under file.
    QImage picture(const QString& file);
    // The numbers that a picture shows, turned upright first.
    static QStringList read(const QImage& shot, const QStringList& candidates,
                            const QTransform& turn = {}, const ScaledBoard& board = {{0, 0}, 1.0});
    QString guest(const QString& command, int timeoutMs = 60000);
    // Properties of a unit, as "Name=value" lines in the order asked for.
    QString unitState(const QString& unit, const QStringList& properties);
    qint64 mainPid(const QString& unit);

    QString outPath(const QString& name) const { return FOut.filePath(name); }
    QString root() const { return FRoot; }
    QString deb() const { return FDeb; }
    // The installed program, copied out of the root folder.
    QString originalProgram() const { return outPath(QStringLiteral("NUMORA.installed")); }
    // The installed version a.b.c.d.
    const int* version() const { return FVersion; }
    FirebirdServer& pos() { return FServer; }
    Qmp& qmp() { return FQmp; }
    SerialConsole& serial() { return *FSerial; }
    bool running() const { return FQemu.state() != QProcess::NotRunning; }

private:
    QString FRoot;
    QString FDeb;
    QDir FOut;
    FirebirdServer FServer;
    std::unique_ptr<LocalHttpServer> FUpdateServer;
    std::atomic<UpdateServer> FUpdateBehaviour{UpdateServer::Answers};
    SigningKey FKey;
    SignedRelease FRelease;
    std::mutex FReleaseLock;
    int FVersion[4] = {0, 0, 0, 0};
    QProcess FQemu;
    Qmp FQmp;
    std::unique_ptr<SerialConsole> FSerial;
};

// Runs a program to its end; the failure with its output, empty on success.
QString RunTool(const QString& program, const QStringList& arguments, int timeoutMs = 600000);

} // namespace numora::test
