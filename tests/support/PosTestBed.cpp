/*
 * Ties a Firebird server that lasts for the whole test program to a folder and data module renewed
 * for each test. start() must succeed before open(), which connects the global DM and then empties
 * the tables.
 */
#include "support/PosTestBed.h"

#include "data/TDM.h"
#include "support/PosData.h"

#include <QtTest>

namespace numora::test {

PosTestBed::PosTestBed() = default;

PosTestBed::~PosTestBed() {
    close();
}

QString PosTestBed::start() {
    return FServer.start();
}

void PosTestBed::open(const QString& programName) {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FDm = std::make_unique<TDM>(folder(), programName);
    DM = FDm.get();
    DM->dbSvr.setDatabaseName(FServer.databaseName());
    DM->dbSvr.connect();
    exec(ClearPosTables());
}

void PosTestBed::close() {
    // DM is cleared only while it points at this bed's module. After an earlier close() both are
    // null, so the destructor can repeat the call.
    if (DM == FDm.get())
        DM = nullptr;
    FDm.reset();
    FDir.reset();
}

void PosTestBed::exec(const QStringList& statements) {
    if (statements.isEmpty())
        return;
    const QString error = FServer.execSql(statements);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

QString PosTestBed::folder() const {
    return FDir->path() + QStringLiteral("/");
}

} // namespace numora::test
