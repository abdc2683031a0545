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

} // namespace numora::test
