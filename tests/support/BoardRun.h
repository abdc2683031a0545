#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace numora::test {

// One run of the real program as the tests start it: a copy of the built
// program as "NUMORA" in a fresh folder, the environment of BoardEnvironment()
// on a given Qt platform with a runtime folder of its own, the program's
// errors on this process's standard error. A run still going when the object
// ends is sent SIGTERM as a service manager would, and killed when it has not
// ended 10 s later, so that a failed test neither leaves a board behind nor
// waits for ever.
class BoardRun : public QProcess {
public:
    explicit BoardRun(const QString& platform = QStringLiteral("xcb"));
    ~BoardRun() override;
    BoardRun(const BoardRun&) = delete;
    BoardRun& operator=(const BoardRun&) = delete;

    // The program folder, with a trailing "/".
    QString folder() const { return FFolder.path() + u'/'; }
    QString filePath(const QString& name) const { return folder() + name; }

    // The server's address in Config.Ini and the display setting in
    // Option.Ini, as a first start leaves them, so that the program starts
    // without a dialog; false when a file could not be written.
    bool configure(const QString& serverHost, int displaySetting);
    // Changes one variable of the environment the program starts with.
    void setVariable(const QString& name, const QString& value);
    // Shows the file source at target to the program alone: it then runs in
    // a mount namespace of its own (unshare, root only) where source is
    // bind-mounted over target (a resolv.conf, a certificate bundle).
    void bindMount(const QString& source, const QString& target);

    // Starts program() (the copy, unless the test names another) and waits
    // until it runs. The reason when it could not, empty on success.
    QString launch();

private:
    QTemporaryDir FFolder;
    QTemporaryDir FRuntime;
    QString FSetUpError;
    QStringList FBindMounts; // source, target, source, target, ...
};

} // namespace numora::test
