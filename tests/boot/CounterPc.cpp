/*
 * Boots a guest under QEMU and drives it, with a database server and an HTTP update server running
 * on the host. startServers comes first, since it yields the ports, key and version that
 * prepareSite, updaterCabinet and publish use. prepareSite changes the root folder, so it must run
 * before makeDisk turns that folder into the image that startMachine boots. From then on the guest
 * is reached through QMP and the serial console. The HTTP handlers share the current release under
 * FReleaseLock and the server's behaviour through an atomic.
 */
#include "CounterPc.h"

#include "data/ProfileFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace numora::test {

namespace {

// The account's numbers in the guest's passwd file.
bool accountIds(const QString& root, const QString& name, uid_t& uid, gid_t& gid) {
    // The guest's own file is read because the account need not exist on the host, or may have
    // other numbers there. A line "numora:x:998:997:..." gives uid 998 and gid 997.
    const QStringList lines =
        QString::fromUtf8(ReadFile(root + QStringLiteral("/etc/passwd"))).split(u'\n');
    for (const QString& line : lines) {
        const QStringList fields = line.split(u':');
        // The size check also skips the empty string that split leaves after the final line end.
        if (fields.size() > 3 && fields[0] == name) {
            uid = fields[2].toUInt();
            gid = fields[3].toUInt();
            return true;
        }
    }
    return false;
}

} // namespace

QString RunTool(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished is false both when the program could not start and when time ran out; in the
    // second case the QProcess destructor kills what still runs. For a nonzero exit code the
    // reason is in the merged output, not in errorString.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return program + u' ' + arguments.join(u' ') + QStringLiteral(" failed: ") +
               process.errorString() + u' ' + QString::fromLocal8Bit(process.readAll());
    return {};
}

CounterPc::CounterPc(const QString& root, const QString& deb, const QString& out)
    : FRoot(root), FDeb(deb), FOut(out) {}

CounterPc::~CounterPc() {
    // Done here, while the QMP connection and both servers still exist: members are destroyed only
    // after this body.
    stopMachine();
}

QString CounterPc::startServers(const QStringList& posRows) {
    if (QString error = FServer.start(); !error.isEmpty())
        return error;
    if (QString error = FServer.execSql(posRows); !error.isEmpty())
        return error;

    FUpdateServer = std::make_unique<LocalHttpServer>([this](httplib::Server& s) {
        // Makes the handler for one file of the release. The member pointer is resolved at each
        // request, so a later publish shows without a restart of the server.
        const auto serve = [this](QByteArray SignedRelease::*file) {
            return [this, file](const httplib::Request&, httplib::Response& res) {
                // Silent: the connection stays open without an answer while
                // the server is so (at most five minutes, so that the server
                // can end).
                for (int i = 0; i < 3000 && FUpdateBehaviour == UpdateServer::Silent; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::string content;
                {
                    // The lock covers just the copy. A slow or trickling answer then works on its
                    // own content and does not hold up publish.
                    const std::lock_guard lock(FReleaseLock);
                    content = (FRelease.*file).toStdString();
                }
                if (FUpdateBehaviour != UpdateServer::Trickles) {
                    res.set_content(content, "application/octet-stream");
                    return;
                }
                // Trickling: one byte a second.
                res.set_content_provider(
                    content.size(), "application/octet-stream",
                    [this, content](size_t offset, size_t, httplib::DataSink& sink) {
                        // This runs after the handler has returned, hence the copy of content in
                        // the capture. The full length was announced beforehand; returning false,
                        // once the behaviour changes or the client is gone, breaks the transfer
                        // off short of it.
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                        return FUpdateBehaviour == UpdateServer::Trickles &&
                               sink.write(content.data() + offset, 1);
                    });
            };
        };
        s.Get("/Update/NUMORA/NumoraV.inf", serve(&SignedRelease::versionFile));
        s.Get("/Update/NUMORA/NumoraV.inf.sig", serve(&SignedRelease::versionSignature));
        s.Get("/Update/VexaUpdate/UpdateV.cab", serve(&SignedRelease::package));
        s.Get("/Update/VexaUpdate/UpdateV.cab.sig", serve(&SignedRelease::packageSignature));
    });
    if (FUpdateServer->port() <= 0)
        return QStringLiteral("the update server does not listen");
    // The site takes signed updates only, as a packaged PC must.
    FKey = MakeSigningKey(outPath(QStringLiteral("update-key.pem")));
    if (!FKey.error.isEmpty())
        return FKey.error;

    QByteArray field;
    if (QString error = RunProgram(QStringLiteral("dpkg-deb"),
                                   {QStringLiteral("-f"), FDeb, QStringLiteral("Version")}, &field);
        !error.isEmpty())
        return error;
    const QRegularExpressionMatch version =
        QRegularExpression(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)$"))
            .match(QString::fromLatin1(field).trimmed());
    if (!version.hasMatch())
        return QStringLiteral("no version a.b.c.d in ") + FDeb;
    for (int i = 0; i < 4; ++i)
        FVersion[i] = version.captured(i + 1).toInt();
    // QFile::copy does not overwrite, so a copy left by an earlier run would make it fail.
    QFile::remove(originalProgram());
    if (!QFile::copy(FRoot + QStringLiteral("/opt/numora/NUMORA"), originalProgram()))
        return QStringLiteral("cannot copy the installed program");
    // Offered: the installed version, which is no update.
    QByteArray cabinet;
    // With minor -1 the cabinet holds the failing script alone, without a NUMORA.new.
    if (QString error = updaterCabinet(kFailingUpdater, -1, cabinet); !error.isEmpty())
        return error;
    // The version file carries just the second number: 12 for an installed 3.12.0.4.
    return publish(FVersion[1], cabinet);
}

QString CounterPc::prepareSite(int boxTimeout) {
    uid_t uid = 0;
    gid_t gid = 0;
    // Looked up before anything is written, so a root folder without the account is left
    // unchanged.
    if (!accountIds(FRoot, QStringLiteral("numora"), uid, gid))
        return QStringLiteral("the package made no account numora in the guest");
    const QString folder = FRoot + QStringLiteral("/opt/numora/");
    if (!ProfileFile::write(folder + QStringLiteral("Config.Ini"), QStringLiteral("SERVER"),
                            QStringLiteral("SERVER_IP_NAME"),
                            QStringLiteral("10.0.2.2/%1").arg(FServer.port())) ||
        !ProfileFile::write(folder + QStringLiteral("Option.Ini"), QStringLiteral("DID"),
                            QStringLiteral("DISPLAY_SETTING"), QStringLiteral("0")))
        return QStringLiteral("cannot write the site's ini files in ") + folder;
    // Ownership is set by number on the host, and makeDisk carries the numbers into the image.
    // chown to another account needs root rights or an equivalent.
    for (const char* name : {"Config.Ini", "Option.Ini"})
        if (::chown(QFile::encodeName(folder + QLatin1String(name)).constData(), uid, gid) != 0)
            return QStringLiteral("cannot hand the ini files to the account");
    const QString env = FRoot + QStringLiteral("/etc/numora/numora.env");
    // The first arg call takes both strings at once, so a "%2" inside the user name is not
    // replaced by the password. The later calls each fill the lowest number left: %3, %4, then %5.
    const QByteArray settings = QStringLiteral("NUMORA_DB_USER=%1\nNUMORA_DB_PASSWORD=%2\n"
                                               "NUMORA_BOX_TIMEOUT=%3\n"
                                               "NUMORA_UPDATE_URL=http://10.0.2.2:%4\n"
                                               "NUMORA_UPDATE_KEY=%5\n"
                                               "NUMORA_METRICS_FILE=/var/lib/prometheus/"
                                               "node-exporter/numora.prom\n")
                                    .arg(FServer.userName(), FServer.password())
                                    .arg(boxTimeout)
                                    .arg(FUpdateServer->port())
                                    .arg(QString::fromLatin1(FKey.publicText))
                                    .toUtf8();
    // The file holds the database password, so it is made readable for its owner alone.
    if (!WriteFile(env, settings) || ::chmod(QFile::encodeName(env).constData(), 0600) != 0)
        return QStringLiteral("cannot write ") + env;
    return {};
}

QString CounterPc::updaterCabinet(const QByteArray& updater, int minor, QByteArray& cabinet,
                                  QByteArray* sha) {
    const QString cabFolder = outPath(QStringLiteral("updater"));
    // Emptied on every call, because a NUMORA.new from the call before would make the copy below
    // fail.
    QDir(cabFolder).removeRecursively();
    QDir().mkpath(cabFolder);
    QStringList files{QStringLiteral("Vexa_Update.exe")};
    if (minor >= 0) {
        const QString newer = cabFolder + QStringLiteral("/NUMORA.new");
        if (!QFile::copy(originalProgram(), newer))
            return QStringLiteral("cannot copy ") + originalProgram();
        if (QString failure = SetVersionNote(newer, FVersion[0], minor, FVersion[2], FVersion[3]);
            !failure.isEmpty())
            return failure;
        // Hashed after the version note is set, since that changes the file's bytes. With a
        // negative minor, sha is left as the caller had it.
        if (sha)
            *sha = QCryptographicHash::hash(ReadFile(newer), QCryptographicHash::Sha256).toHex();
        files << QStringLiteral("NUMORA.new");
    }
    if (!WriteFile(cabFolder + QStringLiteral("/Vexa_Update.exe"), updater))
        return QStringLiteral("cannot write the updater");
    const QString file = outPath(QStringLiteral("UpdateV.cab"));
    if (QString failure = MakeCabinet(file, cabFolder, files, true); !failure.isEmpty())
        return failure;
    // Reached only when every step succeeded; on an error the caller's cabinet keeps its former
    // content.
    cabinet = ReadFile(file);
    return {};
}

QString CounterPc::publish(int offered, const QByteArray& cabinet) {
    // Signed before the lock is taken, so requests are not held up meanwhile. When signing fails,
    // the earlier release stays in service.
    SignedRelease release = SignRelease(FKey.privateKey, offered, cabinet);
    if (!release.error.isEmpty())
        return release.error;
    const std::lock_guard lock(FReleaseLock);
    FRelease = std::move(release);
    return {};
}

QString CounterPc::makeDisk(const QString& folder, const QString& image, const QString& size) {
    QFile::remove(image);
    // The option -d fills the new file system from the folder without a mount, keeping owners and
    // modes; -F lets mkfs work on a plain file without asking.
    return RunTool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"),
                                                 QStringLiteral("-d"), folder, image, size});
}

QString CounterPc::startMachine(const QStringList& extraDrives) {
    const QString qmp = outPath(QStringLiteral("qmp.sock"));
    const QString serial = outPath(QStringLiteral("serial.sock"));
    // Files of an earlier run go first, so whatever is found under these names afterwards belongs
    // to this machine.
    QFile::remove(qmp);
    QFile::remove(serial);
    QFile::remove(outPath(QStringLiteral("sound.wav")));
    FQemu.setProcessChannelMode(QProcess::MergedChannels);
    FQemu.setStandardOutputFile(outPath(QStringLiteral("qemu.log")));
    // TCG on both cores; the graphics card, sound card, network and input
    // devices of a plain PC.
    QStringList arguments{
        QStringLiteral("-accel"),
        QStringLiteral("tcg,thread=multi"),
        QStringLiteral("-smp"),
        QStringLiteral("2"),
        QStringLiteral("-m"),
        QStringLiteral("2048"),
        QStringLiteral("-kernel"),
        FRoot + QStringLiteral("/vmlinuz"),
        QStringLiteral("-initrd"),
        FRoot + QStringLiteral("/initrd.img"),
        QStringLiteral("-append"),
        QStringLiteral("root=/dev/vda rw console=ttyS0 systemd.show_status=false"),
        QStringLiteral("-drive"),
        QStringLiteral("file=%1,if=virtio,format=raw").arg(outPath(QStringLiteral("disk.img")))};
    // Added after disk.img so that the root disk stays the first virtio drive, which root=/dev/vda
    // in the kernel's command line names.
    for (const QString& drive : extraDrives)
        arguments << QStringLiteral("-drive")
                  << QStringLiteral("file=%1,if=virtio,format=raw,readonly=on").arg(drive);
    // The default card is switched off so that the one with the size of kScreen is the only one;
    // pointer positions are scaled by that size. The USB controller must be there for the tablet
    // and the keyboard to attach to. Both sockets use wait=off, so the guest boots without waiting
    // for a client.
    arguments << QStringList{
        QStringLiteral("-vga"),
        QStringLiteral("none"),
        QStringLiteral("-device"),
        QStringLiteral("VGA,xres=%1,yres=%2").arg(kScreen.width()).arg(kScreen.height()),
        QStringLiteral("-audiodev"),
        QStringLiteral("wav,id=snd,path=%1").arg(outPath(QStringLiteral("sound.wav"))),
        QStringLiteral("-device"),
        QStringLiteral("intel-hda"),
        QStringLiteral("-device"),
        QStringLiteral("hda-output,audiodev=snd"),
        QStringLiteral("-netdev"),
        QStringLiteral("user,id=net"),
        QStringLiteral("-device"),
        QStringLiteral("virtio-net-pci,netdev=net"),
        QStringLiteral("-device"),
        QStringLiteral("qemu-xhci"),
        QStringLiteral("-device"),
        QStringLiteral("usb-tablet,id=tablet"),
        QStringLiteral("-device"),
        QStringLiteral("usb-kbd"),
        QStringLiteral("-qmp"),
        QStringLiteral("unix:%1,server=on,wait=off").arg(qmp),
        QStringLiteral("-chardev"),
        QStringLiteral("socket,id=serial,path=%1,server=on,wait=off").arg(serial),
        QStringLiteral("-serial"),
        QStringLiteral("chardev:serial"),
        QStringLiteral("-pidfile"),
        outPath(QStringLiteral("qemu.pid")),
        QStringLiteral("-display"),
        QStringLiteral("none")};
    FQemu.start(QStringLiteral("qemu-system-x86_64"), arguments);
    // This shows just that the program was launched. Should QEMU end at once, over a missing
    // disk.img for instance, the error appears as a failed QMP connection below, with QEMU's own
    // words in qemu.log.
    if (!FQemu.waitForStarted())
        return FQemu.errorString();
    if (QString error = FQmp.connect(qmp, 30000); !error.isEmpty())
        return error;
    // Made anew at each start, which gives an empty buffer and a fresh log. Until this line has
    // run FSerial is null, so guest() and serial() must not be called earlier.
    FSerial = std::make_unique<SerialConsole>(outPath(QStringLiteral("serial.log")));
    return FSerial->connect(serial, 30000);
}

void CounterPc::stopMachine() {
    // Makes a second call harmless; the destructor relies on this after an explicit stop.
    if (FQemu.state() == QProcess::NotRunning)
        return;
    // QEMU ends at once on "quit" and the guest is not shut down, as if the power were cut. The
    // reply is ignored because the wait below decides: after 30 seconds the process is killed.
    FQmp.execute(QStringLiteral("quit"));
    if (!FQemu.waitForFinished(30000)) {
        FQemu.kill();
        FQemu.waitForFinished(10000);
    }
}

QImage CounterPc::picture(const QString& file) {
    return FQmp.screendump(outPath(file));
}

QStringList CounterPc::read(const QImage& shot, const QStringList& candidates,
                            const QTransform& turn, const ScaledBoard& board) {
    // A missing picture gives an empty list, the same as a picture in which no number was found.
    if (shot.isNull())
        return {};
    return ReadBoard(turn.isIdentity() ? shot : shot.transformed(turn), board, true, candidates);
}

QString CounterPc::guest(const QString& command, int timeoutMs) {
    // The result is empty for a failed command, for a timeout and for a command that printed
    // nothing; callers cannot tell these apart.
    return FSerial->output(command, timeoutMs).trimmed();
}

QString CounterPc::unitState(const QString& unit, const QStringList& properties) {
    QStringList lines;
    // One command per property, because --value drops the names and systemctl prints several
    // properties in its own order. A query that fails leaves a line such as "ActiveState=".
    for (const QString& property : properties)
        lines << property + u'=' +
                     guest(QStringLiteral("systemctl show -p %1 --value %2").arg(property, unit));
    return lines.join(u'\n');
}

qint64 CounterPc::mainPid(const QString& unit) {
    // 0 stands for a unit without a main process, as systemd reports it, and also for an empty or
    // unreadable answer.
    return guest(QStringLiteral("systemctl show -p MainPID --value ") + unit).toLongLong();
}

} // namespace numora::test
