#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <vector>

namespace numora::test {

// A port on 127.0.0.1 on which nothing listens.
int ClosedPort();

// The environment in which the tests, the benchmark and the demo run the real
// program: this process's environment (with the database account that the
// server fixture put there), the Qt platform when one is named, and an update
// server that refuses at once, so that start-up never waits for one.
QProcessEnvironment BoardEnvironment(const QString& platform = {});

// Makes a process end with the test that started it: a test that is aborted
// (a crash, Qt Test's watchdog) runs no destructor, and a board or X server
// left behind would hold the test runner's output open for ever.
void EndWithTest(QProcess& process);

// A copy of the built program as folder/name, executable; empty on failure.
QString CopyProgram(const QString& folder, const QString& name);

// Everything below a folder, sorted: files as their relative path, folders
// with a trailing "/".
QStringList FolderContents(const QString& folder);

// One step of a start from the program's debug output "numora.startup":
// the step's name and when it ended, in ms on the monotonic clock.
struct StartupMark {
    QByteArray step;
    double atMs = 0;
};
// The steps in a program's standard error, in the order it reached them.
std::vector<StartupMark> StartupMarks(const QByteArray& standardError);

// The contents of the error logs in a program folder, one per file, by file name.
QList<QByteArray> ErrorLogs(const QString& folder);

} // namespace numora::test
