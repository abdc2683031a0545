/*
 * Builds the SQL for the two order lists, preparing (finish_flag 1) and finished (finish_flag 2),
 * and sorts order rows newest first. OrderQuerySql writes the values into the text as quoted
 * literals; OrderStatementSql puts question marks there, to be bound in order to the list from
 * OrderStatementValues. Both go through innerSelect, so a change there reaches both forms. The
 * statement and its values must agree on whether all stations are meant, or the number of
 * parameters differs.
 */
#include "board/OrderQuery.h"

#include "board/BoardOptions.h"
#include "platform/text/Text.h"

#include <algorithm>

namespace numora {

namespace {

// The statement's pieces with the business date and the station as the
// given SQL (quoted literals, or parameters).
QString innerSelect(bool all, const QString& station, const QString& saleDate, int finishFlag) {
    // For all stations the name is a grouping column, so an order finished at two stations gives
    // two rows. For one station the filter leaves a single name, and max() is there because a
    // column outside the grouping must be aggregated.
    const QString stationColumn = all ? QStringLiteral(" ,f.op_kpc_name ")
                                      : QStringLiteral(" , max(f.op_kpc_name)op_kpc_name ");
    const QString stationFilter =
        all ? QString() : QStringLiteral(" and OP_KPC_NAME = ") + station + u' ';
    const QString grouping = all ? QStringLiteral(" group by sal_ymd, sal_seq, op_kpc_name ")
                                 : QStringLiteral(" group by sal_ymd, sal_seq ");
    const bool preparing = finishFlag == 1;
    // The inner ordering serves the row limit: it makes the 5 or 6 rows kept the most recently
    // changed ones. The union around the two selects promises no order of its own. The station
    // filter follows both dates, and OrderStatementValues relies on that sequence.
    return QStringLiteral(" Select * From (  select   b.sal_ymd          , b.sal_seq          , "
                          "max(order_no)order_no         , max(b.wait_no)wait_no         , "
                          "max(f.upd_dt)upd_dt         , max(f.finish_flag)finish_flag ") +
           stationColumn + QStringLiteral(" from os_order b, ss_kds_finish f   ") +
           QStringLiteral(" where b.sal_ymd = ") + saleDate + QStringLiteral(" ") +
           QStringLiteral(" and f.sal_ymd = ") + saleDate + QStringLiteral(" ") +
           QStringLiteral(" and b.sal_seq = f.sal_seq ") +
           QStringLiteral(" and trim(b.clr_cd) = ''  ") + QStringLiteral(" and b.pay_sw  = 1 ") +
           QStringLiteral(" and f.f_type = '0' ") +
           (preparing ? QStringLiteral(" and f.finish_flag = 1 ")
                      : QStringLiteral(" and f.finish_flag = 2 ")) +
           stationFilter + grouping +
           QStringLiteral(" order by finish_flag, upd_dt desc, order_no desc ") +
           (preparing ? QStringLiteral(" rows 5 ") : QStringLiteral(" rows 6 ")) +
           (preparing ? QStringLiteral(" ) lst1 ") : QStringLiteral(" ) lst2 "));
}

// Null ranks lowest, then numbers, then everything else.
int rank(const fb::Value& value) {
    if (std::holds_alternative<std::monostate>(value))
        return 0;
    if (std::holds_alternative<qint64>(value) || std::holds_alternative<double>(value))
        return 1;
    return 2;
}

// Needs a value of rank 1; for another type std::get throws.
double number(const fb::Value& value) {
    if (const auto* integer = std::get_if<qint64>(&value))
        return static_cast<double>(*integer);
    return std::get<double>(value);
}

template <typename T> int compareOrdered(const T& a, const T& b) {
    // Gives -1, 0 or 1; the bool of the second test becomes the int.
    return a < b ? -1 : (b < a);
}

} // namespace

QString OrderQuerySql(const QString& station, const QString& saleDate) {
    const bool all = station == AllStations;
    const QString name = QuotedStr(station);
    const QString date = QuotedStr(saleDate);
    return QStringLiteral(" Select * From ( ") + innerSelect(all, name, date, 1) +
           QStringLiteral(" Union all ") + innerSelect(all, name, date, 2) +
           QStringLiteral(" )lst ");
}

QString OrderStatementSql(bool allStations) {
    const QString parameter = QStringLiteral("?");
    return QStringLiteral(" Select * From ( ") + innerSelect(allStations, parameter, parameter, 1) +
           QStringLiteral(" Union all ") + innerSelect(allStations, parameter, parameter, 2) +
           QStringLiteral(" )lst ");
}

QStringList OrderStatementValues(const QString& station, const QString& saleDate) {
    // Each inner select: the date twice, then the station when it filters by one.
    QStringList inner{saleDate, saleDate};
    if (station != AllStations)
        inner << station;
    // The union holds the inner select twice, so its values repeat: six for one station, four for
    // all.
    return inner + inner;
}

int CompareValues(const fb::Value& a, const fb::Value& b) {
    // Values of different rank are settled by rank alone, so null against 7 gives -1; two nulls
    // are equal.
    if (rank(a) != rank(b) || rank(a) == 0)
        return compareOrdered(rank(a), rank(b));
    if (rank(a) == 1) {
        const auto* x = std::get_if<qint64>(&a);
        const auto* y = std::get_if<qint64>(&b);
        // Two integers are compared as integers, because a double is exact only up to 2^53.
        return x && y ? compareOrdered(*x, *y) : compareOrdered(number(a), number(b));
    }
    if (a.index() == b.index()) {
        if (const auto* x = std::get_if<fb::Timestamp>(&a))
            return compareOrdered(*x, std::get<fb::Timestamp>(b));
        if (const auto* x = std::get_if<QDate>(&a))
            return compareOrdered(*x, std::get<QDate>(b));
        if (const auto* x = std::get_if<QTime>(&a))
            return compareOrdered(*x, std::get<QTime>(b));
    }
    // Texts end up here, and so do unlike types of rank 2, such as a date against a timestamp.
    return compareOrdered(fb::DataSet::toText(a), fb::DataSet::toText(b));
}

void SortNewestFirst(std::vector<OrderRecord>& rows) {
    // Rows equal in all three keys keep the order they came in.
    std::stable_sort(rows.begin(), rows.end(), [](const OrderRecord& a, const OrderRecord& b) {
        // A positive result puts the greater value first, so rows with a null change time go last.
        if (const int changed = CompareValues(a.changed, b.changed))
            return changed > 0;
        if (const int number = CompareValues(a.orderNo, b.orderNo))
            return number > 0;
        // One order finished by two stations at one moment: the server may
        // return either first, and the station decides the announcement.
        return a.station > b.station;
    });
}

} // namespace numora
