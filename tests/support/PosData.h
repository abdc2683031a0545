#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace numora::test {

// Statements that fill the POS tables of a test database.

// One order line; waitNo nullopt stores NULL.
QString OrderRow(const QString& saleDate, int seq, const QString& orderNo,
                 const std::optional<QString>& waitNo, const QString& clrCd = QStringLiteral(" "),
                 int paySw = 1);

// The state of an order at a KDS station (finish flag 1 preparing, 2 ready).
QString KdsRow(const QString& saleDate, int seq, const QString& station, int finishFlag,
               const QDateTime& changed, const QString& fType = QStringLiteral("0"));

QString RegisterRow(const QString& saleDate, const QString& ocGb = QStringLiteral("1"));

// One board option row of a PC.
QString OptionRow(int number, const QString& pcKey, int valueInt, const QString& valueStr);

// Empties every POS table.
QStringList ClearPosTables();

// The board that the end-to-end tests read back: the business date, the
// options of the PC named pcKey (every station), three ready orders (117,
// 118, 121, oldest first) and two in preparation (130, 131), changed around
// noon.
QStringList SampleBoardRows(const QString& saleDate, const QString& pcKey, const QDateTime& noon);
// What the sample board shows: the six ready cells (newest first), then the
// five in preparation; empty texts for empty cells.
QStringList SampleBoardShown();

} // namespace numora::test
