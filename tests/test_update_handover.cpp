#include "platform/AnsiCodec.h"
#include "support/LocalHttpServer.h"
#include "support/UpdateFixtures.h"
#include "update/PackageDownload.h"
#include "update/UpdateHandOver.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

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
// what the test gives (a body, a status or a stall).
class UpdateServer {
public:
    UpdateServer(int offered, QByteArray package, int packageStatus = 200, bool stall = false)
        : FHttp([=, this](httplib::Server& s) {
              s.Get("/Update/NUMORA/NumoraV.inf",
                    [offered](const httplib::Request&, httplib::Response& res) {
                        res.set_content("[NUMORA]\r\n#version=" + std::to_string(offered) + "\r\n",
                                        "application/octet-stream");
                    });
              s.Get("/Update/VexaUpdate/UpdateV.cab",
                    [=, this](const httplib::Request&, httplib::Response& res) {
                        ++FPackageRequests;
                        res.status = packageStatus;
                        if (stall)
                            stallAfterFirstPiece(res);
                        else
                            res.set_content(package.toStdString(), "application/octet-stream");
                    });
          }) {
        qputenv("NUMORA_UPDATE_URL", FHttp.address().toUtf8());
    }
    ~UpdateServer() {
        FReleased = true;
        qunsetenv("NUMORA_UPDATE_URL");
    }

    int packageRequests() const { return FPackageRequests; }

private:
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

    std::atomic<int> FPackageRequests = 0;
    std::atomic<bool> FReleased = false;
    LocalHttpServer FHttp;
};

// A cabinet of the given files, as the update server would hand it out.
QByteArray cabinetOf(const QList<QPair<QString, QByteArray>>& files) {
    QTemporaryDir dir;
    QStringList names;
    for (const auto& [name, bytes] : files) {
        if (!WriteFile(dir.filePath("source/" + name), bytes))
            return {};
        names << name;
    }
    const QString cabinet = dir.filePath("UpdateV.cab");
    if (!MakeCabinet(cabinet, dir.filePath("source"), names, true).isEmpty())
        return {};
    return ReadFile(cabinet);
}

QByteArray errorLogOf(const TempProgramFolder& program) {
    return ReadFile(
        program.file("NUMORA_Errlog/" + QDate::currentDate().toString("yyyyMMdd") + "DID_ERR.log"));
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

private:
    std::unique_ptr<TempProgramFolder> FProgram;
    std::unique_ptr<ModalRecorder> FBoxes;
};

void TestUpdateHandOver::init() {
    FProgram = std::make_unique<TempProgramFolder>();
    QCOMPARE(WriteVersionedProgram(FProgram->file("NUMORA"), 1, 7, 0, 0), QString());
    FBoxes = std::make_unique<ModalRecorder>();
}

void TestUpdateHandOver::cleanup() {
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
    QTRY_COMPARE(ReadFile(FProgram->file("updater-args.txt")), QByteArray("NUMORA\n"));
    QCOMPARE(FBoxes->seen(), QStringList());
}

void TestUpdateHandOver::missingUpdaterIsDownloadedUnpackedAndStarted() {
    const UpdateServer server(
        8, cabinetOf({{Updater, RecordingUpdater}, {"lib/updater-data.txt", "data"}}));

    QVERIFY(UpdateHandOver());

    QCOMPARE(server.packageRequests(), 1);
    QVERIFY(!QFileInfo::exists(FProgram->file("UpdateV.cab")));
    QCOMPARE(ReadFile(FProgram->file("lib/updater-data.txt")), QByteArray("data"));
    QTRY_COMPARE(ReadFile(FProgram->file("updater-args.txt")), QByteArray("NUMORA\n"));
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

    QTRY_VERIFY(QFileInfo::exists(FProgram->file("updater-env.txt")));
    const QByteArray env = ReadFile(FProgram->file("updater-env.txt"));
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
    QVERIFY(!QFileInfo::exists(FProgram->file("UpdateV.cab")));
}

void TestUpdateHandOver::updaterInASubfolderOfThePackageIsMissing() {
    const UpdateServer server(8, cabinetOf({{"sub/" + Updater, RecordingUpdater}}));

    QVERIFY(!UpdateHandOver());

    QVERIFY(QFileInfo::exists(FProgram->file("sub/" + Updater)));
    QCOMPARE(FBoxes->seen(), QStringList{MissingUpdaterBox});
    QVERIFY(!QFileInfo::exists(FProgram->file("sub/updater-args.txt")));
}

void TestUpdateHandOver::packageThatIsNoCabinetIsDeletedUnpacked() {
    const UpdateServer server(8, "<html>maintenance</html>");

    QVERIFY(!UpdateHandOver());

    QCOMPARE(server.packageRequests(), 1);
    QVERIFY(!QFileInfo::exists(FProgram->file("UpdateV.cab")));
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
    QVERIFY(WriteFile(package, cabinetOf({{"unpacked.txt", "x"}})));

    UnpackUpdatePackage(package);

    QCOMPARE(QFileInfo::exists(FProgram->file("unpacked.txt")), unpacked);
    QCOMPARE(QFileInfo::exists(package), !unpacked);
}

QTEST_MAIN(TestUpdateHandOver)
#include "test_update_handover.moc"
