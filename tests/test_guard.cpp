#include "data/TOneInstance.h"
#include "support/BoardProcess.h"
#include "support/ModalScript.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;

class TestGuard : public QObject {
    Q_OBJECT

private slots:
    void secondGuardOfSameNameIsRefused();
    void lockIsInTheProgramFolderWhateverTheEnvironment();
    void lockErrorIsReportedAndCopyGoesOn_data();
    void lockErrorIsReportedAndCopyGoesOn();
    void secondCopyOfProgramEndsAtOnce();

private:
    static QString uniqueName() {
        return QStringLiteral("NUMORA-guard-test-%1").arg(QCoreApplication::applicationPid());
    }
};

void TestGuard::secondGuardOfSameNameIsRefused() {
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString name = uniqueName();
    {
        TOneInstance first(folder, name);
        QVERIFY(first.FOwnsMutex());
        TOneInstance second(folder, name);
        QVERIFY(!second.FOwnsMutex());
        TOneInstance other(folder, name + QStringLiteral("-other"));
        QVERIFY(other.FOwnsMutex());
    }
    // Released with its owner: the next start is the first copy again.
    TOneInstance again(folder, name);
    QVERIFY(again.FOwnsMutex());
}

// Two copies started with and without a runtime folder in their environment
// take the same lock, a file that only its owner can open.
void TestGuard::lockIsInTheProgramFolderWhateverTheEnvironment() {
    QTemporaryDir dir, runtime;
    const QString folder = dir.path() + u'/';
    const QString name = uniqueName();
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&saved] { qputenv("XDG_RUNTIME_DIR", saved); });

    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    TOneInstance first(folder, name);
    QVERIFY(first.FOwnsMutex());
    qunsetenv("XDG_RUNTIME_DIR");
    TOneInstance second(folder, name);
    QVERIFY(!second.FOwnsMutex());

    QCOMPARE(FolderContents(folder), QStringList{name + QStringLiteral(".lock")});
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(folder + name + QStringLiteral(".lock")) & others,
             QFile::Permissions());
}

void TestGuard::lockErrorIsReportedAndCopyGoesOn_data() {
    QTest::addColumn<bool>("link");
    QTest::addColumn<QString>("reason");
    QTest::newRow("link in place of the lock file") << true << "Too many levels of symbolic links";
    QTest::newRow("folder in place of the lock file") << false << "Is a directory";
}

void TestGuard::lockErrorIsReportedAndCopyGoesOn() {
    QFETCH(bool, link);
    QFETCH(QString, reason);
    QTemporaryDir dir, elsewhere;
    const QString folder = dir.path() + u'/';
    const QString lock = TOneInstance::lockPath(folder, uniqueName());
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    QVERIFY(link ? QFile::link(target, lock) : QDir().mkdir(lock));

    ModalScript script;
    QString shown;
    script.on<QMessageBox>([&shown](QMessageBox& box) {
        shown = box.text();
        box.done(QMessageBox::Ok);
    });
    TOneInstance guard(folder, uniqueName());

    QVERIFY(script.finished());
    QCOMPARE(shown, QStringLiteral("Unable to create Mutex! An Exception was raised with the "
                                   "message : ") +
                        reason);
    QVERIFY(guard.FOwnsMutex());
    QVERIFY(!QFile::exists(target));
}

// The real program: a second copy of it ends at once with status 5 and
// touches nothing, not even a folder; a copy under another file name is
// another program and starts.
void TestGuard::secondCopyOfProgramEndsAtOnce() {
    QTemporaryDir programDir, renamedDir, runtime;
    const QString name = uniqueName();
    const QString program = CopyProgram(programDir.path(), name);
    const QString renamed = CopyProgram(renamedDir.path(), name + QStringLiteral("-renamed"));
    QVERIFY(!program.isEmpty() && !renamed.isEmpty());

    QProcessEnvironment env = BoardEnvironment(QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess running;
    running.setProcessEnvironment(env);
    running.start(program, {});
    QVERIFY(running.waitForStarted());
    // Past the update check (which logs the refused connection) once it has
    // written its first ini file; then it waits in the layout dialog.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(programDir.filePath(u"Option.Ini"_s)), 30000);
    // Take away the first copy's traces, so that a second copy's would show,
    // and leave a wave file that only a start-up would move.
    QVERIFY(QDir(programDir.filePath(u"UpdateErrLog"_s)).removeRecursively());
    QVERIFY(QDir().mkdir(programDir.filePath(u"wav"_s)));
    QFile wave(programDir.filePath(u"call.wav"_s));
    QVERIFY(wave.open(QIODevice::WriteOnly));
    wave.close();
    const QStringList before = FolderContents(programDir.path());

    QProcess later;
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    later.setProcessEnvironment(env);
    later.start(program, {});
    QVERIFY(later.waitForFinished(30000));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 5);
    QCOMPARE(FolderContents(programDir.path()), before);
    QCOMPARE(running.state(), QProcess::Running);

    QProcess other;
    other.setProcessEnvironment(env);
    other.start(renamed, {});
    QVERIFY(other.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(renamedDir.filePath(u"Option.Ini"_s)), 30000);

    for (QProcess* p : {&running, &other}) {
        p->kill();
        p->waitForFinished();
    }
    // After the first copy was killed, the next start is a first copy again.
    QProcess restart;
    restart.setProcessEnvironment(env);
    QFile::remove(programDir.filePath(u"Option.Ini"_s));
    restart.start(program, {});
    QVERIFY(restart.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(programDir.filePath(u"Option.Ini"_s)), 30000);
    restart.kill();
    restart.waitForFinished();
}

QTEST_MAIN(TestGuard)
#include "test_guard.moc"
