#include "data/Health.h"
#include "platform/text/AnsiCodec.h"
#include "support/BoardProcess.h"
#include "support/LocalHttpServer.h"
#include "support/SmallTmpfs.h"
#include "support/UpdateFixtures.h"
#include "update/PackageDownload.h"
#include "update/UpdateHandOver.h"
#include "update/UpdateLog.h"
#include "update/UpdateTrust.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;
using namespace std::chrono_literals;

namespace {

const QString Updater = QStringLiteral("Vexa_Update.exe");
const QString MissingUpdaterBox =
    QStringLiteral("메시지|업데이트를 진행 할 수 없습니다.\r\nVexa_Update.exe 파일없음.");
const QString DownloadFailedBox =
    QStringLiteral("메시지|[ERROR] HTTP Exception 업데이트 진행 불가!");

// An updater that notes its arguments, one a line, beside itself.
const QByteArray RecordingUpdater =
    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/updater-args.txt\"\n";

// The update server: offers a version (or serves the version file the test
// gives, with its signature when given) and answers the package path with
// what the test gives (a body, a status or a stall), and the signature path
// with a signature when the test gives one (else 404).
class UpdateServer {
public:
    UpdateServer(int offered, QByteArray package, int packageStatus = 200, bool stall = false)
        : FVersionFile("[NUMORA]\r\n#version=" + QByteArray::number(offered) + "\r\n"),
          FPackage(std::move(package)), FHttp([=, this](httplib::Server& s) {
              s.Get("/Update/NUMORA/NumoraV.inf", [this](const httplib::Request&,
                                                         httplib::Response& res) {
                  ++FVersionRequests;
                  res.set_content(locked(FVersionFile).toStdString(), "application/octet-stream");
              });
              s.Get("/Update/NUMORA/NumoraV.inf.sig",
                    [this](const httplib::Request&, httplib::Response& res) {
                        serve(res, locked(FVersionSignature));
                    });
              s.Get("/Update/VexaUpdate/UpdateV.cab", [=, this](const httplib::Request&,
                                                                httplib::Response& res) {
                  ++FPackageRequests;
                  res.status = packageStatus;
                  if (stall)
                      stallAfterFirstPiece(res);
                  else
                      res.set_content(locked(FPackage).toStdString(), "application/octet-stream");
              });
              s.Get("/Update/VexaUpdate/UpdateV.cab.sig",
                    [this](const httplib::Request&, httplib::Response& res) {
                        serve(res, locked(FSignature));
                    });
          }) {
        qputenv("NUMORA_UPDATE_URL", FHttp.address().toUtf8());
    }
    ~UpdateServer() {
        FReleased = true;
        qunsetenv("NUMORA_UPDATE_URL");
    }

    int versionRequests() const { return FVersionRequests; }
    int packageRequests() const { return FPackageRequests; }
    void setPackage(const QByteArray& package) {
        const std::lock_guard lock(FMutex);
        FPackage = package;
    }
    void setSignature(const std::optional<QByteArray>& signature) {
        const std::lock_guard lock(FMutex);
        FSignature = signature;
    }
    void setVersionFile(const QByteArray& text,
                        const std::optional<QByteArray>& signature = std::nullopt) {
        const std::lock_guard lock(FMutex);
        FVersionFile = text;
        FVersionSignature = signature;
    }
    void offer(int offered) {
        setVersionFile("[NUMORA]\r\n#version=" + QByteArray::number(offered) + "\r\n");
    }

private:
    template <typename T> T locked(const T& value) const {
        const std::lock_guard lock(FMutex);
        return value;
    }

    static void serve(httplib::Response& res, const std::optional<QByteArray>& bytes) {
        if (bytes)
            res.set_content(bytes->toStdString(), "application/octet-stream");
        else
            res.status = 404;
    }

    void stallAfterFirstPiece(httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [this](size_t offset, httplib::DataSink& sink) {
                                             if (offset == 0) {
                                                 sink.write("MSCF", 4);
                                                 return true;
                                             }
                                             while (!FReleased)
                                                 std::this_thread::sleep_for(50ms);
                                             return false;
                                         });
    }

    std::atomic<int> FVersionRequests = 0;
    std::atomic<int> FPackageRequests = 0;
    std::atomic<bool> FReleased = false;
    mutable std::mutex FMutex;
    QByteArray FVersionFile;
    std::optional<QByteArray> FVersionSignature;
    QByteArray FPackage;
    std::optional<QByteArray> FSignature;
    LocalHttpServer FHttp;
};

// A cabinet of the given files, as the update server would hand it out.
QByteArray cabinetOf(const QList<QPair<QString, QByteArray>>& files, bool compress = true) {
    QTemporaryDir dir;
    QStringList names;
    for (const auto& [name, bytes] : files) {
        if (!WriteFile(dir.filePath(u"source/"_s + name), bytes))
            return {};
        names << name;
    }
    const QString cabinet = dir.filePath(u"UpdateV.cab"_s);
    if (!MakeCabinet(cabinet, dir.filePath(u"source"_s), names, compress).isEmpty())
        return {};
    return ReadFile(cabinet);
}

// True when no updater holds the updater lock of the program folder.
bool updaterLockFree(const TempProgramFolder& program) {
    const int fd = ::open(QFile::encodeName(program.file(u"NUMORA.updater.lock"_s)).constData(),
                          O_RDONLY | O_CLOEXEC);
    const bool free = fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}

QByteArray updateLogOf(const TempProgramFolder& program) {
    return ReadFile(program.file(u"UpdateErrLog/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) +
                                 u"_NUMORA.Log"_s));
}

QByteArray errorLogOf(const TempProgramFolder& program) {
    return ReadFile(program.file(u"NUMORA_Errlog/"_s +
                                 QDate::currentDate().toString(u"yyyyMMdd"_s) + u"DID_ERR.log"_s));
}

} // namespace

class TestUpdateHandOver : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nothingNewerGoesOn();
    void presentUpdaterIsStartedWithoutDownload();
    void missingUpdaterIsDownloadedUnpackedAndStarted();
    void updaterGetsNoDatabaseAccount();
    void failedDownloadShowsTwoLoggedBoxes_data();
    void failedDownloadShowsTwoLoggedBoxes();
    void updaterInASubfolderOfThePackageIsMissing();
    void packageThatIsNoCabinetIsDeletedUnpacked();
    void onlyCabinetNamesAreUnpacked_data();
    void onlyCabinetNamesAreUnpacked();
    void cutOffPackageLeavesNoUpdater();
    void updaterThatCannotStartIsFetchedAgain();
    void fullFolderGivesOneReportAndNoPartialFile();
    void signedUpdates_data();
    void signedUpdates();
    void signedUpdaterStartsOnlyWhenUnpackedWhole_data();
    void signedUpdaterStartsOnlyWhenUnpackedWhole();
    void selfUpdateSwitchedOff_data();
    void selfUpdateSwitchedOff();
    void sameOfferIsHandedOverOnceThenAfterABackOff();
    void oneUpdaterAtATime();
    void fullDiskStartsNoUnrecordedUpdater();
    void updaterUnderAServiceManager();
    void packagedProgramRefusesUnsignedUpdates_data();
    void packagedProgramRefusesUnsignedUpdates();

private:
    std::unique_ptr<TempProgramFolder> FProgram;
    std::unique_ptr<ModalRecorder> FBoxes;
};

void TestUpdateHandOver::init() {
    FProgram = std::make_unique<TempProgramFolder>();
    QCOMPARE(WriteVersionedProgram(FProgram->file(u"NUMORA"_s), 1, 7, 0, 0), QString());
    FBoxes = std::make_unique<ModalRecorder>();
}

void TestUpdateHandOver::cleanup() {
    qunsetenv("NUMORA_UPDATE_KEY");
    SetUpdateLogClock(nullptr);
    SetPackageFileList({});
    FBoxes.reset();
    FProgram.reset();
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestUpdateHandOver::nothingNewerGoesOn() {
    const UpdateServer server(7, cabinetOf({{Updater, RecordingUpdater}}));

    QVERIFY(!UpdateHandOver());

    QCOMPARE(server.packageRequests(), 0);
    QVERIFY(!QFileInfo::exists(FProgram->file(Updater)));
    QCOMPARE(FBoxes->seen(), QStringList());
}

void TestUpdateHandOver::presentUpdaterIsStartedWithoutDownload() {
    const UpdateServer server(8, cabinetOf({{Updater, "#!/bin/sh\nexit 0\n"}}));
    // Unpacked from a cabinet: no execute bit yet.
    QVERIFY(WriteFile(FProgram->file(Updater), RecordingUpdater));
    QFile::setPermissions(FProgram->file(Updater), QFile::ReadOwner | QFile::WriteOwner);

    QVERIFY(UpdateHandOver());

    QCOMPARE(server.packageRequests(), 0);
    QTRY_COMPARE(ReadFile(FProgram->file(u"updater-args.txt"_s)), QByteArray("NUMORA\n"));
    QCOMPARE(FBoxes->seen(), QStringList());
}

void TestUpdateHandOver::missingUpdaterIsDownloadedUnpackedAndStarted() {
    const UpdateServer server(
        8, cabinetOf({{Updater, RecordingUpdater}, {u"lib/updater-data.txt"_s, "data"}}));

    QVERIFY(UpdateHandOver());

    QCOMPARE(server.packageRequests(), 1);
    QVERIFY(!QFileInfo::exists(FProgram->file(u"UpdateV.cab"_s)));
    QCOMPARE(ReadFile(FProgram->file(u"lib/updater-data.txt"_s)), QByteArray("data"));
    QTRY_COMPARE(ReadFile(FProgram->file(u"updater-args.txt"_s)), QByteArray("NUMORA\n"));
    QCOMPARE(FBoxes->seen(), QStringList());
}

// The updater comes from the network: the installation's database account
// stays with the board; the rest of the environment goes with it.
void TestUpdateHandOver::updaterGetsNoDatabaseAccount() {
    const UpdateServer server(8, {});
    QVERIFY(WriteFile(FProgram->file(Updater),
                      "#!/bin/sh\nenv > \"$(dirname \"$0\")/updater-env.txt.part\"\n"
                      "mv \"$(dirname \"$0\")/updater-env.txt.part\" "
                      "\"$(dirname \"$0\")/updater-env.txt\"\n"));
    const QList<QByteArray> names{"NUMORA_DB_USER", "NUMORA_DB_PASSWORD", "NUMORA_DB_ROLE"};
    QList<std::optional<QByteArray>> saved;
    for (const QByteArray& name : names)
        saved << (qEnvironmentVariableIsSet(name.constData())
                      ? std::optional<QByteArray>(qgetenv(name.constData()))
                      : std::nullopt);
    const auto restore = qScopeGuard([&] {
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (saved[i])
                qputenv(names[i].constData(), *saved[i]);
            else
                qunsetenv(names[i].constData());
        }
    });
    for (const QByteArray& name : names)
        qputenv(name.constData(), "s3cret-" + name);

    QVERIFY(UpdateHandOver());

    QTRY_VERIFY(QFileInfo::exists(FProgram->file(u"updater-env.txt"_s)));
    const QByteArray env = ReadFile(FProgram->file(u"updater-env.txt"_s));
    QVERIFY2(!env.contains("NUMORA_DB_") && !env.contains("s3cret-"), env.constData());
    QVERIFY(env.contains("NUMORA_UPDATE_URL="));
}

void TestUpdateHandOver::failedDownloadShowsTwoLoggedBoxes_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("stall");
    QTest::addColumn<QString>("detail");

    QTest::newRow("404") << 404 << false << "HTTP/1.1 404 Not Found";
    QTest::newRow("silent for 5 s")
        << 200 << true << "Read timed out: no data received for 5000 ms.";
}

void TestUpdateHandOver::failedDownloadShowsTwoLoggedBoxes() {
    QFETCH(int, status);
    QFETCH(bool, stall);
    QFETCH(QString, detail);
    const UpdateServer server(8, "not found", status, stall);

    QVERIFY(!UpdateHandOver());

    QCOMPARE(FBoxes->seen(), (QStringList{DownloadFailedBox, MissingUpdaterBox}));
    const QByteArray log = errorLogOf(*FProgram);
    QVERIFY2(log.contains(AnsiCodec::fromUnicode(
                 QStringLiteral("[ERROR] HTTP Exception 업데이트 진행 불가!  ") + detail)),
             log.constData());
    QVERIFY(log.contains(AnsiCodec::fromUnicode(QStringLiteral("Vexa_Update.exe 파일없음."))));
    QVERIFY(!QFileInfo::exists(FProgram->file(u"UpdateV.cab"_s)));
}

void TestUpdateHandOver::updaterInASubfolderOfThePackageIsMissing() {
    const UpdateServer server(8, cabinetOf({{u"sub/"_s + Updater, RecordingUpdater}}));

    QVERIFY(!UpdateHandOver());

    QVERIFY(QFileInfo::exists(FProgram->file(u"sub/"_s + Updater)));
    QCOMPARE(FBoxes->seen(), QStringList{MissingUpdaterBox});
    QVERIFY(!QFileInfo::exists(FProgram->file(u"sub/updater-args.txt"_s)));
}

void TestUpdateHandOver::packageThatIsNoCabinetIsDeletedUnpacked() {
    const UpdateServer server(8, "<html>maintenance</html>");

    QVERIFY(!UpdateHandOver());

    QCOMPARE(server.packageRequests(), 1);
    QVERIFY(!QFileInfo::exists(FProgram->file(u"UpdateV.cab"_s)));
    QCOMPARE(FBoxes->seen(), QStringList{MissingUpdaterBox});
}

void TestUpdateHandOver::onlyCabinetNamesAreUnpacked_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unpacked");

    QTest::newRow("download name") << "UpdateV.cab" << true;
    QTest::newRow("other letter case") << "package.CaB" << true;
    QTest::newRow(".cab inside the name") << "package.cab.part" << true;
    QTest::newRow("no .cab") << "package.bin" << false;
}

void TestUpdateHandOver::onlyCabinetNamesAreUnpacked() {
    QFETCH(QString, name);
    QFETCH(bool, unpacked);
    const QString package = FProgram->file(name);
    QVERIFY(WriteFile(package, cabinetOf({{u"unpacked.txt"_s, "x"}})));

    UnpackUpdatePackage(package);

    QCOMPARE(QFileInfo::exists(FProgram->file(u"unpacked.txt"_s)), unpacked);
    QCOMPARE(QFileInfo::exists(package), !unpacked);
}

// A package cut off half way (the server's file, or a download that the
// server ended early with a length to match) unpacks no updater, not even a
// part of one: the next start fetches it again and runs a whole one.
void TestUpdateHandOver::cutOffPackageLeavesNoUpdater() {
    // Stored, not compressed, so that the cut falls inside the updater.
    const QByteArray updater = RecordingUpdater + '#' + QByteArray(200000, 'x') + '\n';
    const QByteArray whole = cabinetOf({{Updater, updater}}, false);
    QVERIFY(!whole.isEmpty());
    UpdateServer server(8, whole.left(whole.size() / 2));

    QVERIFY(!UpdateHandOver());

    QCOMPARE(FBoxes->seen(), QStringList{MissingUpdaterBox});
    QCOMPARE(FolderContents(FProgram->path()).filter(QRegularExpression(u"Update|\\.part"_s)),
             QStringList());

    server.setPackage(whole);
    QVERIFY(UpdateHandOver());

    QCOMPARE(server.packageRequests(), 2);
    QTRY_COMPARE(ReadFile(FProgram->file(u"updater-args.txt"_s)), QByteArray("NUMORA\n"));
    QCOMPARE(ReadFile(FProgram->file(Updater)), updater);
}

// An updater that cannot run (cut short by a power cut before it could be
// written whole, damaged) is reported and removed, so that the next start
// fetches the package again instead of failing on it for good.
void TestUpdateHandOver::updaterThatCannotStartIsFetchedAgain() {
    const UpdateServer server(8, cabinetOf({{Updater, RecordingUpdater}}));
    QVERIFY(WriteFile(FProgram->file(Updater), QByteArray(64, '\x7f')));

    QVERIFY(!UpdateHandOver());

    QCOMPARE(FBoxes->seen(), QStringList{MissingUpdaterBox});
    QVERIFY(!QFileInfo::exists(FProgram->file(Updater)));
    QCOMPARE(server.packageRequests(), 0);

    QVERIFY(UpdateHandOver());

    QCOMPARE(server.packageRequests(), 1);
    QTRY_COMPARE(ReadFile(FProgram->file(u"updater-args.txt"_s)), QByteArray("NUMORA\n"));
}

// A disk that fills up while the package is unpacked: one report of the
// failure (logged as far as the disk lets it), not one per file, and no
// file left half written.
void TestUpdateHandOver::fullFolderGivesOneReportAndNoPartialFile() {
    FProgram.reset();
    const SmallTmpfs disk(96 * 1024);
    if (!disk.error().isEmpty())
        QSKIP(qPrintable(disk.error()));
    const TempProgramFolder program(disk.path());
    QByteArray first(64 * 1024, Qt::Uninitialized);
    QByteArray second(64 * 1024, Qt::Uninitialized);
    for (QByteArray* bytes : {&first, &second})
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes->data()),
                                              bytes->size() / 4);
    QTemporaryDir elsewhere;
    const QString package = elsewhere.filePath(u"UpdateV.cab"_s);
    QVERIFY(WriteFile(package, cabinetOf({{u"first.bin"_s, first},
                                          {u"second.bin"_s, second},
                                          {Updater, RecordingUpdater}})));

    UnpackUpdatePackage(package);

    QCOMPARE(FBoxes->seen(),
             QStringList{u"메시지|"_s + QString::fromLocal8Bit(std::strerror(ENOSPC))});
    QCOMPARE(FolderContents(program.path()).filter(QRegularExpression(u"bin|Update|\\.part"_s)),
             QStringList{u"first.bin"_s});
    QCOMPARE(ReadFile(program.file(u"first.bin"_s)), first);
    QVERIFY(!QFileInfo::exists(package));
}

// With NUMORA_UPDATE_KEY, an offer counts only in a version file signed with
// that key that names the package's SHA-256 (numora_sign --release), and the
// package is taken only with a valid signature of that key and that digest;
// the updater is started only from such a package, unpacked from the
// verified bytes. A refused offer is logged, fetches nothing and shows
// nothing; a refused package is a failed download: its report, nothing
// written or unpacked, and the present version goes on.
void TestUpdateHandOver::signedUpdates_data() {
    QTest::addColumn<QString>("key");         // "ours", or the text of NUMORA_UPDATE_KEY
    QTest::addColumn<QString>("versionFile"); // how the served version file was made
    QTest::addColumn<QString>("package");     // how the served package and its signature were
    QTest::addColumn<bool>("updaterPresent");
    QTest::addColumn<QString>("refusal"); // in the logs; empty when handed over
    QTest::addColumn<int>("packageRequests");

    QTest::newRow("release signed with the signing tool") << "ours"
                                                          << "release"
                                                          << "release" << false << "" << 1;
    QTest::newRow("package signed with openssl pkeyutl") << "ours"
                                                         << "release"
                                                         << "openssl" << false << "" << 1;
    QTest::newRow("present updater replaced from the signed package")
        << "ours"
        << "release"
        << "release" << true << "" << 1;
    QTest::newRow("package signed with another key")
        << "ours"
        << "release"
        << "other key" << false << "does not match the package" << 1;
    QTest::newRow("damaged package signature")
        << "ours"
        << "release"
        << "damaged" << false << "does not match the package" << 1;
    QTest::newRow("package signature missing, present updater removed, not started")
        << "ours"
        << "release"
        << "no signature" << true << "UpdateV.cab.sig: HTTP/1.1 404 Not Found" << 1;
    QTest::newRow("package cut short") << "ours"
                                       << "release"
                                       << "cut" << false << "does not match the package" << 1;
    QTest::newRow("old signed package offered under a newer number")
        << "ours"
        << "release"
        << "old release" << false << "is not the one that the signed version file names" << 1;
    QTest::newRow("forged version file: number raised after signing")
        << "ours"
        << "edited"
        << "release" << false << "does not match the version file" << 0;
    QTest::newRow("version file signed with another key")
        << "ours"
        << "other key"
        << "release" << false << "does not match the version file" << 0;
    QTest::newRow("version file without signature, present updater not started")
        << "ours"
        << "no signature"
        << "release" << true << "NumoraV.inf.sig: HTTP/1.1 404 Not Found" << 0;
    QTest::newRow("signed version file of the old format, naming no package")
        << "ours"
        << "old format"
        << "release" << false << "names no package" << 0;
    QTest::newRow("key that is no Ed25519 public key")
        << "MCowBQYDK2VwAyEA"
        << "release"
        << "release" << false << "is not an Ed25519 public key" << 0;
}

void TestUpdateHandOver::signedUpdates() {
    QFETCH(QString, key);
    QFETCH(QString, versionFile);
    QFETCH(QString, package);
    QFETCH(bool, updaterPresent);
    QFETCH(QString, refusal);
    QFETCH(int, packageRequests);
    QTemporaryDir keys;
    const SigningKey ours = MakeSigningKey(keys.filePath(u"ours.pem"_s));
    const SigningKey other = MakeSigningKey(keys.filePath(u"other.pem"_s));
    QVERIFY2(ours.error.isEmpty() && other.error.isEmpty(), qPrintable(ours.error + other.error));
    // The release of version 7's updater, and the release of version 8.
    const SignedRelease old =
        SignRelease(ours.privateKey, 7, cabinetOf({{Updater, "#!/bin/sh\nexit 1\n"}}));
    const SignedRelease release =
        SignRelease(ours.privateKey, 8, cabinetOf({{Updater, RecordingUpdater}}));
    QVERIFY2(old.error.isEmpty() && release.error.isEmpty(), qPrintable(release.error));

    UpdateServer server(8, release.package);
    std::optional<QByteArray> versionSignature = release.versionSignature;
    QByteArray servedVersionFile = release.versionFile;
    if (versionFile == u"edited"_s) {
        servedVersionFile.replace("#version=8", "#version=9");
    } else if (versionFile == u"other key"_s) {
        const QString file = keys.filePath(u"NumoraV.inf"_s);
        QVERIFY(WriteFile(file, release.versionFile));
        versionSignature = SignWithTool(other.privateKey, file);
    } else if (versionFile == u"no signature"_s) {
        versionSignature.reset();
    } else if (versionFile == u"old format"_s) {
        servedVersionFile = "#version=8\r\n";
        const QString file = keys.filePath(u"NumoraV.inf"_s);
        QVERIFY(WriteFile(file, servedVersionFile));
        versionSignature = SignWithTool(ours.privateKey, file);
    }
    server.setVersionFile(servedVersionFile, versionSignature);

    std::optional<QByteArray> packageSignature = release.packageSignature;
    const QString packageFile = keys.filePath(u"UpdateV.cab"_s);
    QVERIFY(WriteFile(packageFile, release.package));
    if (package == u"openssl"_s) {
        QCOMPARE(RunProgram(u"openssl"_s,
                            {u"pkeyutl"_s, u"-sign"_s, u"-inkey"_s, ours.privateKey, u"-rawin"_s,
                             u"-in"_s, packageFile, u"-out"_s, packageFile + u".openssl"_s}),
                 QString());
        packageSignature = ReadFile(packageFile + u".openssl"_s);
    } else if (package == u"other key"_s) {
        packageSignature = SignWithTool(other.privateKey, packageFile);
    } else if (package == u"damaged"_s) {
        (*packageSignature)[10] = static_cast<char>((*packageSignature)[10] ^ 0x01);
    } else if (package == u"no signature"_s) {
        packageSignature.reset();
    } else if (package == u"cut"_s) {
        server.setPackage(release.package.left(release.package.size() / 2));
    } else if (package == u"old release"_s) {
        server.setPackage(old.package);
        packageSignature = old.packageSignature;
    }
    server.setSignature(packageSignature);
    qputenv("NUMORA_UPDATE_KEY", key == u"ours"_s ? ours.publicText : key.toUtf8());
    if (updaterPresent)
        QVERIFY(WriteFile(FProgram->file(Updater),
                          "#!/bin/sh\necho old > \"$(dirname \"$0\")/updater-args.txt\"\n"));

    const bool handedOver = UpdateHandOver();

    QCOMPARE(server.packageRequests(), packageRequests);
    // Unpacked from memory: no package file at any time.
    QVERIFY(!QFileInfo::exists(FProgram->file(u"UpdateV.cab"_s)));
    if (refusal.isEmpty()) {
        QVERIFY(handedOver);
        QCOMPARE(FBoxes->seen(), QStringList());
        QTRY_COMPARE(ReadFile(FProgram->file(u"updater-args.txt"_s)), QByteArray("NUMORA\n"));
        return;
    }
    QVERIFY(!handedOver);
    QVERIFY(!QFileInfo::exists(FProgram->file(u"updater-args.txt"_s)));
    if (packageRequests == 0) {
        // A refused offer: nothing fetched, nothing shown, said in the update log.
        QCOMPARE(FBoxes->seen(), QStringList());
        const QByteArray log = updateLogOf(*FProgram);
        QVERIFY2(log.contains(refusal.toUtf8()), log.constData());
        QCOMPARE(QFileInfo::exists(FProgram->file(Updater)), updaterPresent);
        return;
    }
    QCOMPARE(FBoxes->seen(), (QStringList{DownloadFailedBox, MissingUpdaterBox}));
    const QByteArray log = errorLogOf(*FProgram);
    QVERIFY2(log.contains(refusal.toUtf8()), log.constData());
    QVERIFY(!QFileInfo::exists(FProgram->file(Updater)));
}

// With a key, an updater that this run did not unpack whole from the verified
// package never starts: an old one that cannot be removed (a read-only
// folder), or a package whose unpacking fails half way.
void TestUpdateHandOver::signedUpdaterStartsOnlyWhenUnpackedWhole_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("old updater that cannot be removed") << "read-only folder";
    QTest::newRow("updater before a file that cannot be written") << "unpacking fails";
}

void TestUpdateHandOver::signedUpdaterStartsOnlyWhenUnpackedWhole() {
    QFETCH(QString, fault);
    QTemporaryDir keys;
    const SigningKey ours = MakeSigningKey(keys.filePath(u"ours.pem"_s));
    QVERIFY2(ours.error.isEmpty(), qPrintable(ours.error));
    // The updater first, then a file whose place is taken by a folder.
    const SignedRelease release = SignRelease(
        ours.privateKey, 8,
        cabinetOf({{Updater, RecordingUpdater}, {u"data.bin"_s, QByteArray(1000, 'x')}}));
    QVERIFY2(release.error.isEmpty(), qPrintable(release.error));
    UpdateServer server(8, release.package);
    server.setVersionFile(release.versionFile, release.versionSignature);
    server.setSignature(release.packageSignature);
    qputenv("NUMORA_UPDATE_KEY", ours.publicText);

    std::function<void()> undo = [] {};
    if (fault == u"read-only folder"_s) {
        QVERIFY(WriteFile(FProgram->file(Updater),
                          "#!/bin/sh\necho old > \"$(dirname \"$0\")/updater-args.txt\"\n"));
        // Root writes in a folder whatever its mode: a file mounted over the
        // updater cannot be removed either.
        if (::geteuid() == 0) {
            const QString over = keys.filePath(u"over"_s);
            QVERIFY(WriteFile(over, "#!/bin/sh\necho old > /dev/null\n"));
            QCOMPARE(RunProgram(u"mount"_s, {u"--bind"_s, over, FProgram->file(Updater)}),
                     QString());
            undo = [this] { RunProgram(u"umount"_s, {FProgram->file(Updater)}); };
        } else {
            QVERIFY(WriteFile(FProgram->file(u"NUMORA.updater.lock"_s), {}));
            QVERIFY(QFile::setPermissions(FProgram->path(), QFile::ReadOwner | QFile::ExeOwner));
            undo = [this] {
                QFile::setPermissions(FProgram->path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            };
        }
    } else {
        QVERIFY(QDir().mkpath(FProgram->file(u"data.bin/taken"_s)));
    }
    const auto restore = qScopeGuard([&undo] { undo(); });

    QVERIFY(!UpdateHandOver());

    QCOMPARE(FBoxes->seen(), QStringList{MissingUpdaterBox});
    QTest::qWait(200);
    QVERIFY(!QFileInfo::exists(FProgram->file(u"updater-args.txt"_s)));
    QCOMPARE(server.packageRequests(), fault == u"read-only folder"_s ? 0 : 1);
}

// An empty or "off" NUMORA_UPDATE_URL (a PC that takes its updates from
// the chain's apt repository): no request, said once on standard error.
void TestUpdateHandOver::selfUpdateSwitchedOff_data() {
    QTest::addColumn<QByteArray>("setting");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("off") << QByteArray("off");
    QTest::newRow("OFF with blanks") << QByteArray(" OFF ");
}

void TestUpdateHandOver::selfUpdateSwitchedOff() {
    QFETCH(QByteArray, setting);
    const UpdateServer server(8, cabinetOf({{Updater, RecordingUpdater}}));
    QVERIFY(WriteFile(FProgram->file(Updater), RecordingUpdater));
    qputenv("NUMORA_UPDATE_URL", setting);
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"self-update is switched off"_s));

    QVERIFY(!UpdateHandOver());

    QCOMPARE(server.versionRequests() + server.packageRequests(), 0);
    QCOMPARE(FBoxes->seen(), QStringList());
    QVERIFY(!QFileInfo::exists(FProgram->file(u"updater-args.txt"_s)));
}

// An updater that does not raise the program's version (here: one that
// fails) leaves the next start with the same version and offer: the board
// starts without a hand-over, says so once, and hands over again after 1 h,
// then 2 h, ..., or at once for another offer or another program version.
// The metrics file counts the failed hand-overs and says the next try.
void TestUpdateHandOver::sameOfferIsHandedOverOnceThenAfterABackOff() {
    // Early in the day, so that the hours below stay in today's update log.
    static QDateTime now(QDate::currentDate(), QTime(1, 0));
    SetUpdateLogClock([] { return now; });
    UpdateServer server(8, {});
    QVERIFY(WriteFile(FProgram->file(Updater),
                      "#!/bin/sh\necho started >> \"$(dirname \"$0\")/starts.txt\"\nexit 1\n"));
    const QString metrics = FProgram->file(u"numora.prom"_s);
    const Health health(metrics);
    // The updaters it started so far, once the last one has ended.
    const auto starts = [this] {
        return updaterLockFree(*FProgram)
                   ? ReadFile(FProgram->file(u"starts.txt"_s)).count("started")
                   : -1;
    };
    const auto said = [this] {
        return updateLogOf(*FProgram).count("hands this offer over again");
    };

    QVERIFY(UpdateHandOver());
    QTRY_COMPARE(starts(), 1);
    for (int start = 0; start < 3; ++start)
        QVERIFY(!UpdateHandOver());
    QCOMPARE(starts(), 1);
    QCOMPARE(said(), 1);
    const QByteArray text = ReadFile(metrics);
    QVERIFY2(text.contains("numora_update_failed_handovers 1\n"), text.constData());
    const QByteArray nextTry = "numora_update_next_handover_timestamp_seconds " +
                               QByteArray::number(now.toSecsSinceEpoch() + 3600) + '\n';
    QVERIFY2(text.contains(nextTry), text.constData());

    // 1 h on: handed over again; then 2 h are waited.
    now = now.addSecs(3600);
    QVERIFY(UpdateHandOver());
    QTRY_COMPARE(starts(), 2);
    now = now.addSecs(3600);
    QVERIFY(!UpdateHandOver());
    QCOMPARE(said(), 2);
    now = now.addSecs(3600);
    QVERIFY(UpdateHandOver());
    QTRY_COMPARE(starts(), 3);
    QVERIFY(ReadFile(metrics).contains("numora_update_failed_handovers 2\n"));

    // Another offer is handed over at once, and so is the same offer to
    // another program version.
    server.offer(9);
    QVERIFY(UpdateHandOver());
    QTRY_COMPARE(starts(), 4);
    QVERIFY(!UpdateHandOver());
    QCOMPARE(WriteVersionedProgram(FProgram->file(u"NUMORA"_s), 1, 8, 0, 0), QString());
    QVERIFY(UpdateHandOver());
    QTRY_COMPARE(starts(), 5);
    QCOMPARE(FBoxes->seen(), QStringList());

    // A day at most between two tries.
    for (int i = 0; i < 8; ++i) {
        now = now.addSecs(86400);
        QVERIFY(UpdateHandOver());
        QTRY_COMPARE(starts(), 6 + i);
    }
    QVERIFY(!UpdateHandOver());
    now = now.addSecs(86400);
    QVERIFY(UpdateHandOver());
}

// An updater that hangs holds the updater lock for as long as it runs: no
// second one is started beside it, the try counts, and once it has ended the
// next try starts one again.
void TestUpdateHandOver::oneUpdaterAtATime() {
    // Early in the day, so that the hours below stay in today's update log.
    static QDateTime now(QDate::currentDate(), QTime(1, 0));
    SetUpdateLogClock([] { return now; });
    const UpdateServer server(8, {});
    const QString pidFile = FProgram->file(u"updater.pid"_s);
    QVERIFY(WriteFile(FProgram->file(Updater),
                      "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/updater.pid\"\nexec sleep 600\n"));

    QVERIFY(UpdateHandOver());
    QTRY_VERIFY(!ReadFile(pidFile).isEmpty());
    const pid_t hanging = ReadFile(pidFile).trimmed().toInt();
    const auto end = qScopeGuard([hanging] { ::kill(hanging, SIGKILL); });
    now = now.addSecs(3600);
    QVERIFY(!UpdateHandOver());
    QTest::qWait(300);
    QCOMPARE(ReadFile(pidFile).count('\n'), 1);
    QVERIFY(updateLogOf(*FProgram).contains("the updater of an earlier hand-over still runs"));

    QCOMPARE(::kill(hanging, SIGKILL), 0);
    QTRY_VERIFY(::kill(hanging, 0) != 0);
    // The refused try counted: 2 h from it.
    now = now.addSecs(3600);
    QVERIFY(!UpdateHandOver());
    now = now.addSecs(3600);
    QVERIFY(UpdateHandOver());
    QTRY_COMPARE(ReadFile(pidFile).count('\n'), 2);
    ::kill(ReadFile(pidFile).split('\n').value(1).toInt(), SIGKILL);
    QCOMPARE(FBoxes->seen(), QStringList());
}

// A full disk: the record of a new hand-over cannot be written, so no
// updater starts (the next start would not know of it), and the record of
// the last one stays as it was.
void TestUpdateHandOver::fullDiskStartsNoUnrecordedUpdater() {
    FProgram.reset();
    const SmallTmpfs disk(QFileInfo(QCoreApplication::applicationFilePath()).size() + (1 << 20));
    if (!disk.error().isEmpty())
        QSKIP(qPrintable(disk.error()));
    const TempProgramFolder program(disk.path());
    QCOMPARE(WriteVersionedProgram(program.file(u"NUMORA"_s), 1, 7, 0, 0), QString());
    QTemporaryDir elsewhere;
    const QString starts = elsewhere.filePath(u"starts.txt"_s);
    QVERIFY(WriteFile(program.file(Updater),
                      "#!/bin/sh\necho started >> '" + QFile::encodeName(starts) + "'\n"));
    UpdateServer server(8, {});
    QVERIFY(UpdateHandOver());
    QTRY_COMPARE(ReadFile(starts), QByteArray("started\n"));
    const QByteArray record = ReadFile(program.file(u"NUMORA.handover"_s));
    QVERIFY(record.contains("offered=8\n"));

    server.offer(9);
    QVERIFY(disk.fill());
    QVERIFY(!UpdateHandOver());

    QCOMPARE(FBoxes->seen(), QStringList{MissingUpdaterBox});
    QTest::qWait(300);
    QCOMPARE(ReadFile(starts), QByteArray("started\n"));
    QCOMPARE(ReadFile(program.file(u"NUMORA.handover"_s)), record);
    QVERIFY(FolderContents(program.path()).filter(u".part"_s).isEmpty());
}

// Under a service manager the updater's environment says so: a board that
// the updater starts itself ends at once, and the service's start is the
// one board.
void TestUpdateHandOver::updaterUnderAServiceManager() {
    const UpdateServer server(8, {});
    QVERIFY(WriteFile(FProgram->file(Updater),
                      "#!/bin/sh\nenv > \"$(dirname \"$0\")/env.part\"\n"
                      "mv \"$(dirname \"$0\")/env.part\" \"$(dirname \"$0\")/env.txt\"\n"));
    qputenv("INVOCATION_ID", "0123456789abcdef0123456789abcdef");
    const auto restore = qScopeGuard([] { qunsetenv("INVOCATION_ID"); });

    QVERIFY(UpdateHandOver());

    QTRY_VERIFY(QFileInfo::exists(FProgram->file(u"env.txt"_s)));
    QVERIFY(ReadFile(FProgram->file(u"env.txt"_s)).contains("\nNUMORA_HANDED_OVER=1\n"));
    QVERIFY(!StartedByUpdaterUnderService());

    QProcess board;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"NUMORA_HANDED_OVER"_s, u"1"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    board.setProcessEnvironment(environment);
    board.start(QStringLiteral(NUMORA_BINARY), {});
    QVERIFY(board.waitForFinished(30000));
    QCOMPARE(board.exitCode(), 0);
    QVERIFY(board.readAllStandardError().contains("this copy ends"));
}

// On a PC where the package installed the program, an update server without
// a key is refused at start (said in the journal and the update log; the
// board starts) unless the site accepts unsigned updates explicitly. A
// program run from a folder of its own keeps the self-update as it is.
void TestUpdateHandOver::packagedProgramRefusesUnsignedUpdates_data() {
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<QByteArray>("unsignedSetting");
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("packaged, no key") << true << QByteArray() << false;
    QTest::newRow("packaged, unsigned updates not accepted") << true << QByteArray("no") << false;
    QTest::newRow("packaged, unsigned updates accepted") << true << QByteArray("yes") << true;
    QTest::newRow("run from its own folder") << false << QByteArray() << true;
}

void TestUpdateHandOver::packagedProgramRefusesUnsignedUpdates() {
    QFETCH(bool, packaged);
    QFETCH(QByteArray, unsignedSetting);
    QFETCH(bool, handedOver);
    const UpdateServer server(8, {});
    QVERIFY(WriteFile(FProgram->file(Updater), RecordingUpdater));
    const QString list = FProgram->file(u"numora.list"_s);
    QVERIFY(WriteFile(list, "/.\n/opt\n" +
                                (packaged ? QFile::encodeName(FProgram->file(u"NUMORA"_s))
                                          : QByteArray("/opt/numora/NUMORA")) +
                                "\n"));
    SetPackageFileList(list);
    if (!unsignedSetting.isEmpty())
        qputenv("NUMORA_UPDATE_UNSIGNED", unsignedSetting);
    const auto restore = qScopeGuard([] { qunsetenv("NUMORA_UPDATE_UNSIGNED"); });
    if (!handedOver)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"self-update is refused.*NUMORA_UPDATE_KEY"_s));

    QCOMPARE(UpdateHandOver(), handedOver);

    QCOMPARE(server.versionRequests(), handedOver ? 1 : 0);
    QCOMPARE(FBoxes->seen(), QStringList());
    QCOMPARE(updateLogOf(*FProgram).contains("self-update is refused"), !handedOver);
}

QTEST_MAIN(TestUpdateHandOver)
#include "test_update_handover.moc"
