#pragma once

#include "Report.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <firebird/Interface.h>
#include <ibase.h>

#include <vector>

namespace numora::bench {

// A client that sends the statement through the Firebird object API and
// nothing else: no conversion of values, no copies of rows.
class BareClient {
public:
    // `forcedWrites` 0 or 1 switches the database's synchronous writes off or
    // on (a setting stored in the database); -1 leaves it as it is.
    BareClient(const QString& database, const QString& user, const QString& password,
               int forcedWrites = -1)
        : FMaster(Firebird::fb_get_master_interface()), FProvider(FMaster->getDispatcher()) {
        guarded([&](Firebird::ThrowStatusWrapper& status) {
            Firebird::IXpbBuilder* dpb = FMaster->getUtilInterface()->getXpbBuilder(
                &status, Firebird::IXpbBuilder::DPB, nullptr, 0);
            dpb->insertString(&status, isc_dpb_user_name, user.toUtf8().constData());
            dpb->insertString(&status, isc_dpb_password, password.toUtf8().constData());
            dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
            if (forcedWrites >= 0)
                dpb->insertInt(&status, isc_dpb_force_write, forcedWrites);
            FAttachment =
                FProvider->attachDatabase(&status, database.toUtf8().constData(),
                                          dpb->getBufferLength(&status), dpb->getBuffer(&status));
            dpb->dispose();
        });
    }
    ~BareClient() {
        if (FPrepared)
            guarded([&](Firebird::ThrowStatusWrapper& status) {
                FPreparedOutput->release();
                FPrepared->free(&status);
            });
        if (FAttachment)
            guarded([&](Firebird::ThrowStatusWrapper& status) { FAttachment->detach(&status); });
        FProvider->release();
    }
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    // Runs the statement once in a transaction of its own. Returns the rows
    // fetched; `statementNs` is the time of prepare, execute and fetch, and
    // `withTransactionNs` adds starting and committing the transaction.
    int run(const QByteArray& sql, qint64& statementNs, qint64& withTransactionNs) {
        int rows = 0;
        guarded([&](Firebird::ThrowStatusWrapper& status) {
            QElapsedTimer whole;
            whole.start();
            Firebird::ITransaction* transaction =
                FAttachment->startTransaction(&status, 0, nullptr);
            QElapsedTimer clock;
            clock.start();
            Firebird::IStatement* statement = FAttachment->prepare(
                &status, transaction, static_cast<unsigned>(sql.size()), sql.constData(), 3,
                Firebird::IStatement::PREPARE_PREFETCH_METADATA);
            Firebird::IMessageMetadata* metadata = statement->getOutputMetadata(&status);
            std::vector<unsigned char> buffer(metadata->getMessageLength(&status));
            Firebird::IResultSet* cursor =
                statement->openCursor(&status, transaction, nullptr, nullptr, metadata, 0);
            while (cursor->fetchNext(&status, buffer.data()) == Firebird::IStatus::RESULT_OK)
                ++rows;
            cursor->close(&status);
            statement->free(&status);
            metadata->release();
            statementNs = clock.nsecsElapsed();
            transaction->commit(&status);
            withTransactionNs = whole.nsecsElapsed();
        });
        return rows;
    }

    // Prepares the statement once for runPrepared.
    void prepare(const QByteArray& sql) {
        guarded([&](Firebird::ThrowStatusWrapper& status) {
            Firebird::ITransaction* transaction =
                FAttachment->startTransaction(&status, 0, nullptr);
            FPrepared = FAttachment->prepare(&status, transaction,
                                             static_cast<unsigned>(sql.size()), sql.constData(), 3,
                                             Firebird::IStatement::PREPARE_PREFETCH_METADATA);
            FPreparedOutput = FPrepared->getOutputMetadata(&status);
            transaction->commit(&status);
        });
    }

    // Executes the prepared statement and fetches its rows, in a transaction
    // of its own, as a refresh does. Returns the rows fetched.
    int runPrepared() {
        int rows = 0;
        guarded([&](Firebird::ThrowStatusWrapper& status) {
            Firebird::ITransaction* transaction =
                FAttachment->startTransaction(&status, 0, nullptr);
            std::vector<unsigned char> buffer(FPreparedOutput->getMessageLength(&status));
            Firebird::IResultSet* cursor =
                FPrepared->openCursor(&status, transaction, nullptr, nullptr, FPreparedOutput, 0);
            while (cursor->fetchNext(&status, buffer.data()) == Firebird::IStatus::RESULT_OK)
                ++rows;
            cursor->close(&status);
            transaction->commit(&status);
        });
        return rows;
    }

private:
    // The benchmark stops at the first failure, so a handle left open then
    // goes with the process.
    template <typename F> void guarded(F&& calls) {
        Firebird::ThrowStatusWrapper status(FMaster->getStatus());
        try {
            calls(status);
        } catch (const Firebird::FbException& e) {
            char text[2048];
            FMaster->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
            status.dispose();
            giveUp(QString::fromLocal8Bit(text));
        }
        status.dispose();
    }

    Firebird::IMaster* FMaster;
    Firebird::IProvider* FProvider;
    Firebird::IAttachment* FAttachment = nullptr;
    Firebird::IStatement* FPrepared = nullptr;
    Firebird::IMessageMetadata* FPreparedOutput = nullptr;
};

} // namespace numora::bench
