#include "platform/text/AnsiCodec.h"
#include "support/BoardProcess.h"
#include "support/LocalHttpServer.h"
#include "support/SmallTmpfs.h"
#include "support/UpdateFixtures.h"
#include "update/PackageDownload.h"
#include "update/UpdateHandOver.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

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

// The update server: offers a version and answers the package path with
// what the test gives (a body, a status or a stall), and the signature path
// with a signature when the test gives one (else 404).
class UpdateServer {
public:
    UpdateServer(int offered, QByteArray package, int packageStatus = 200, bool stall = false)
        : FPackage(std::move(package)), FHttp([=, this](httplib::Server& s) {
              s.Get("/Update/NUMORA/NumoraV.inf",
                    [offered, this](const httplib::Request&, httplib::Response& res) {
                        ++FVersionRequests;
                        res.set_content("[NUMORA]\r\n#version=" + std::to_string(offered) + "\r\n",
                                        "application/octet-stream");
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
                        const auto signature = locked(FSignature);
                        if (signature)
                            res.set_content(signature->toStdString(), "application/octet-stream");
                        else
                            res.status = 404;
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

private:
    template <typename T> T locked(const T& value) const {
        const std::lock_guard lock(FMutex);
        return value;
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
    void selfUpdateSwitchedOff_data();
    void selfUpdateSwitchedOff();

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

// With NUMORA_UPDATE_KEY, the package is taken only with a valid signature
// of that key beside it, and the updater is started only from such a
// package. Anything else is a failed download: its report, nothing written
// or unpacked, and the present version goes on.
void TestUpdateHandOver::signedUpdates_data() {
    QTest::addColumn<QString>("key");       // "ours", or the text of NUMORA_UPDATE_KEY
    QTest::addColumn<QString>("signature"); // how the server's signature was made
    QTest::addColumn<bool>("updaterPresent");
    QTest::addColumn<QString>("refusal"); // in the logged detail; empty when accepted

    QTest::newRow("signed with the signing tool") << "ours"
                                                  << "tool" << false << "";
    QTest::newRow("signed with openssl pkeyutl") << "ours"
                                                 << "openssl" << false << "";
    QTest::newRow("present updater replaced from the signed package") << "ours"
                                                                      << "tool" << true << "";
    QTest::newRow("signature of another key") << "ours"
                                              << "other key" << false << "does not match";
    QTest::newRow("damaged signature") << "ours"
                                       << "damaged" << false << "does not match";
    QTest::newRow("signature missing on the server")
        << "ours"
        << "missing" << false << "UpdateV.cab.sig: HTTP/1.1 404 Not Found";
    QTest::newRow("signature missing, present updater removed, not started")
        << "ours"
        << "missing" << true << "UpdateV.cab.sig: HTTP/1.1 404 Not Found";
    QTest::newRow("key that is no Ed25519 public key")
        << "MCowBQYDK2VwAyEA"
        << "tool" << false << "is not an Ed25519 public key";
}

void TestUpdateHandOver::signedUpdates() {
    QFETCH(QString, key);
    QFETCH(QString, signature);
    QFETCH(bool, updaterPresent);
    QFETCH(QString, refusal);
    QTemporaryDir keys;
    const SigningKey ours = MakeSigningKey(keys.filePath(u"ours.pem"_s));
    const SigningKey other = MakeSigningKey(keys.filePath(u"other.pem"_s));
    QVERIFY2(ours.error.isEmpty() && other.error.isEmpty(), qPrintable(ours.error + other.error));
    const QString package = keys.filePath(u"UpdateV.cab"_s);
    QVERIFY(WriteFile(package, cabinetOf({{Updater, RecordingUpdater}})));
    std::optional<QByteArray> served;
    if (signature == u"tool"_s || signature == u"damaged"_s) {
        served = SignWithTool(ours.privateKey, package);
        QCOMPARE(served->size(), 64);
        if (signature == u"damaged"_s)
            (*served)[10] = static_cast<char>((*served)[10] ^ 0x01);
    } else if (signature == u"openssl"_s) {
        QCOMPARE(RunProgram(u"openssl"_s,
                            {u"pkeyutl"_s, u"-sign"_s, u"-inkey"_s, ours.privateKey, u"-rawin"_s,
                             u"-in"_s, package, u"-out"_s, package + u".openssl"_s}),
                 QString());
        served = ReadFile(package + u".openssl"_s);
    } else if (signature == u"other key"_s) {
        served = SignWithTool(other.privateKey, package);
    }
    UpdateServer server(8, ReadFile(package));
    server.setSignature(served);
    qputenv("NUMORA_UPDATE_KEY", key == u"ours"_s ? ours.publicText : key.toUtf8());
    if (updaterPresent)
        QVERIFY(WriteFile(FProgram->file(Updater),
                          "#!/bin/sh\necho old > \"$(dirname \"$0\")/updater-args.txt\"\n"));

    const bool handedOver = UpdateHandOver();

    QCOMPARE(server.packageRequests(), 1);
    QVERIFY(!QFileInfo::exists(FProgram->file(u"UpdateV.cab"_s)));
    if (refusal.isEmpty()) {
        QVERIFY(handedOver);
        QCOMPARE(FBoxes->seen(), QStringList());
        QTRY_COMPARE(ReadFile(FProgram->file(u"updater-args.txt"_s)), QByteArray("NUMORA\n"));
        return;
    }
    QVERIFY(!handedOver);
    QCOMPARE(FBoxes->seen(), (QStringList{DownloadFailedBox, MissingUpdaterBox}));
    const QByteArray log = errorLogOf(*FProgram);
    QVERIFY2(log.contains(refusal.toUtf8()), log.constData());
    QVERIFY(!QFileInfo::exists(FProgram->file(Updater)));
    QVERIFY(!QFileInfo::exists(FProgram->file(u"updater-args.txt"_s)));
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

QTEST_MAIN(TestUpdateHandOver)
#include "test_update_handover.moc"
