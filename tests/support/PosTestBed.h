#pragma once

#include "support/FirebirdServer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace numora {
class TDM;
}

namespace numora::test {

// A private POS server for one test program and, for each test, an empty
// program folder whose data module `DM` is attached to that server.
class PosTestBed {
public:
    PosTestBed();
    ~PosTestBed();

    // In initTestCase: starts the server; an error text, empty on success.
    QString start();
    // In init: a fresh program folder and `DM` attached, POS tables empty.
    void open(const QString& programName);
    // In cleanup: `DM` cleared, the data module and the folder removed.
    void close();

    // Runs statements on the POS database; records a test failure with the
    // server's message when one fails.
    void exec(const QStringList& statements);

    FirebirdServer& server() { return FServer; }
    QString folder() const; // with a trailing "/"

private:
    FirebirdServer FServer;
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TDM> FDm;
};

} // namespace numora::test
