#pragma once

#include "platform/firebird/Firebird.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace numora {

// The order query: the five most recently changed orders in preparation and
// the six most recently finished orders of the business day, for one KDS
// station or, with "전체 ALL", for every station (one row per order and station).
QString OrderQuerySql(const QString& station, const QString& saleDate);

// The same statement with the business date and the station as parameters,
// to be prepared once: its text depends only on whether it follows every
// station. OrderStatementValues gives the values for its parameters, in order.
QString OrderStatementSql(bool allStations);
QStringList OrderStatementValues(const QString& station, const QString& saleDate);

// One row of the order query as the board uses it.
struct OrderRecord {
    int finishFlag = 0;
    fb::Value changed; // upd_dt
    fb::Value orderNo; // order_no, typed as the database holds it
    QString caption;   // order_no or wait_no as text
    QString station;   // op_kpc_name
};

// Sorts rows newest first: upd_dt descending, then order_no descending, both
// compared as the database compares them (NULL lowest, times to the
// ten-thousandth of a second), then the station descending. The database
// does not promise to keep the order of a derived table inside a union, so
// the board sorts each kind of row itself.
void SortNewestFirst(std::vector<OrderRecord>& rows);

// Compares two column values as the database orders them: NULL lowest,
// numbers numerically, times chronologically, texts by their characters.
int CompareValues(const fb::Value& a, const fb::Value& b);

} // namespace numora
