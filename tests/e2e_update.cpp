#include "support/BoardRun.h"
#include "support/LocalHttpServer.h"
#include "support/UpdateFixtures.h"
#include "support/XSession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <atomic>

using namespace numora::test;

// The real program offered a newer version by the update server, with the
// updater in its folder: it starts the updater with "NUMORA" and ends before
// it looks at any configuration file or the database.
class E2eUpdate : public QObject {
    Q_OBJECT

private slots:
    void newerVersionHandsOverToTheUpdater();
};

void E2eUpdate::newerVersionHandsOverToTheUpdater() {
    if (!XSession::available())
        QSKIP("needs an X server (DISPLAY)");
    BoardRun board;
    const QString updater = board.filePath(QStringLiteral("Vexa_Update.exe"));
    QVERIFY(WriteFile(updater, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"));

    std::atomic<int> packageRequests = 0;
    // Whatever the build's version, its second number is below 65535.
    const LocalHttpServer server([&packageRequests](httplib::Server& s) {
        s.Get("/Update/NUMORA/NumoraV.inf", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("#version=65535\r\n", "application/octet-stream");
        });
        s.Get("/Update/VexaUpdate/UpdateV.cab",
              [&packageRequests](const httplib::Request&, httplib::Response& res) {
                  ++packageRequests;
                  res.status = 404;
              });
    });

    board.setVariable(QStringLiteral("NUMORA_UPDATE_URL"), server.address());
    board.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    QVERIFY(board.waitForFinished(120000));

    QCOMPARE(board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.exitCode(), 6);
    QTRY_COMPARE(ReadFile(board.filePath(QStringLiteral("args"))), QByteArray("NUMORA\n"));
    QCOMPARE(packageRequests.load(), 0);
    // Ended before the display setting and the server address were read.
    QVERIFY(!QFile::exists(board.filePath(QStringLiteral("Option.Ini"))));
    QVERIFY(!QFile::exists(board.filePath(QStringLiteral("Config.Ini"))));
    QVERIFY(!QDir(board.filePath(QStringLiteral("UpdateErrLog"))).exists());
}

QTEST_GUILESS_MAIN(E2eUpdate)
#include "e2e_update.moc"
