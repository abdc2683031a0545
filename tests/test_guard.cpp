#include "data/TOneInstance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace numora;

class TestGuard : public QObject {
    Q_OBJECT

private slots:
    void secondGuardOfSameNameIsRefused();
    void secondCopyOfProgramEndsAtOnce();

private:
    static QString programCopy(const QTemporaryDir& dir, const QString& name);
    static QString uniqueName() {
        return QStringLiteral("NUMORA-guard-test-%1").arg(QCoreApplication::applicationPid());
    }
};

QString TestGuard::programCopy(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    if (!QFile::copy(QStringLiteral(NUMORA_BINARY), path))
        return {};
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

void TestGuard::secondGuardOfSameNameIsRefused() {
    const QString name = uniqueName();
    {
        TOneInstance first(name);
        QVERIFY(first.FOwnsMutex());
        TOneInstance second(name);
        QVERIFY(!second.FOwnsMutex());
        TOneInstance other(name + QStringLiteral("-other"));
        QVERIFY(other.FOwnsMutex());
    }
    // Released with its owner: the next start is the first copy again.
    TOneInstance again(name);
    QVERIFY(again.FOwnsMutex());
}

// The real program: a second copy ends at once with status 1 and touches
// nothing; a copy under another file name is another program and starts.
void TestGuard::secondCopyOfProgramEndsAtOnce() {
    QTemporaryDir firstDir, secondDir, renamedDir;
    const QString name = uniqueName();
    const QString first = programCopy(firstDir, name);
    const QString second = programCopy(secondDir, name);
    const QString renamed = programCopy(renamedDir, name + QStringLiteral("-renamed"));
    QVERIFY(!first.isEmpty() && !second.isEmpty() && !renamed.isEmpty());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("NUMORA_UPDATE_URL"), QStringLiteral("http://127.0.0.1:9"));

    QProcess running;
    running.setProcessEnvironment(env);
    running.start(first, {});
    QVERIFY(running.waitForStarted());
    // The first copy is past the guard once it has written its first ini file.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(firstDir.filePath("Option.Ini")), 30000);

    QProcess later;
    later.setProcessEnvironment(env);
    later.start(second, {});
    QVERIFY(later.waitForFinished(30000));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 1);
    QCOMPARE(QDir(secondDir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
             QStringList{name});
    QCOMPARE(running.state(), QProcess::Running);

    QProcess other;
    other.setProcessEnvironment(env);
    other.start(renamed, {});
    QVERIFY(other.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(renamedDir.filePath("Option.Ini")), 30000);

    for (QProcess* p : {&running, &other}) {
        p->kill();
        p->waitForFinished();
    }
    // After the first copy was killed, the next start is a first copy again.
    QProcess restart;
    restart.setProcessEnvironment(env);
    QFile::remove(firstDir.filePath("Option.Ini"));
    restart.start(first, {});
    QVERIFY(restart.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(firstDir.filePath("Option.Ini")), 30000);
    restart.kill();
    restart.waitForFinished();
}

QTEST_GUILESS_MAIN(TestGuard)
#include "test_guard.moc"
