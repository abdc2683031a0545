/*
 * Builds SQL texts for the POS tables without running them; PosTestBed::exec() is one way to send
 * such a list to the server. The row functions pass their text values through QuotedStr() and fill
 * one insert statement each. SampleBoardRows() combines them into one scenario, and
 * SampleBoardShown() spells out the expected cells by hand, so the two have to change together.
 */
#include "support/PosData.h"

#include "platform/text/Text.h"

namespace numora::test {

QString OrderRow(const QString& saleDate, int seq, const QString& orderNo,
                 const std::optional<QString>& waitNo, const QString& clrCd, int paySw) {
    // Every arg() call fills the lowest-numbered markers still left, so the calls must follow the
    // column order; the three-text call takes %3 to %5.
    return QStringLiteral("insert into os_order (sal_ymd, sal_seq, order_no, wait_no, clr_cd, "
                          "pay_sw) values (%1, %2, %3, %4, %5, %6)")
        .arg(QuotedStr(saleDate))
        .arg(seq)
        .arg(QuotedStr(orderNo), waitNo ? QuotedStr(*waitNo) : QStringLiteral("NULL"),
             QuotedStr(clrCd))
        .arg(paySw);
}

QString KdsRow(const QString& saleDate, int seq, const QString& station, int finishFlag,
               const QDateTime& changed, const QString& fType) {
    // The column order differs from the parameter order: fType fills %4, before finishFlag in %5.
    // The time is written to the millisecond and carries no time zone.
    return QStringLiteral("insert into ss_kds_finish (sal_ymd, sal_seq, op_kpc_name, f_type, "
                          "finish_flag, upd_dt) values (%1, %2, %3, %4, %5, cast(%6 as timestamp))")
        .arg(QuotedStr(saleDate))
        .arg(seq)
        .arg(QuotedStr(station), QuotedStr(fType))
        .arg(finishFlag)
        .arg(QuotedStr(changed.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))));
}

QString RegisterRow(const QString& saleDate, const QString& ocGb) {
    return QStringLiteral("insert into oc_register (sal_ymd, oc_gb) values (%1, %2)")
        .arg(QuotedStr(saleDate), QuotedStr(ocGb));
}

QString OptionRow(int number, const QString& pcKey, int valueInt, const QString& valueStr) {
    // The option number goes in as quoted text, the integer value as a bare number.
    return QStringLiteral("insert into SS_Option_KDS (Op_Idx, Op_Kpc_Name, Op_Value_Int, "
                          "Op_Value_Str, Op_Upd_Dt, Op_Upd_EmpNo, Send_Yn) values (%1, %2, %3, "
                          "%4, '2024-01-05 10:00:00', '0000', 'N')")
        .arg(QuotedStr(QString::number(number)), QuotedStr(pcKey))
        .arg(valueInt)
        .arg(QuotedStr(valueStr));
}

QStringList ClearPosTables() {
    return {QStringLiteral("delete from os_order"), QStringLiteral("delete from ss_kds_finish"),
            QStringLiteral("delete from oc_register"), QStringLiteral("delete from SS_Option_KDS"),
            QStringLiteral("delete from SS_Etc_Option")};
}

QStringList SampleBoardRows(const QString& saleDate, const QString& pcKey, const QDateTime& noon) {
    QStringList rows{RegisterRow(saleDate), OptionRow(1000, pcKey, 0, QStringLiteral("전체 ALL"))};
    const QStringList ready{QStringLiteral("117"), QStringLiteral("118"), QStringLiteral("121")};
    // Order and KDS rows belong together by date and sequence number. The loop gives 117, 118 and
    // 121 the sequence numbers 1, 2 and 3 and the times noon, noon + 1 s and noon + 2 s, so newest
    // first reads 121, 118, 117.
    for (int i = 0; i < ready.size(); ++i)
        rows << OrderRow(saleDate, i + 1, ready[i], QString::number(i + 1))
             << KdsRow(saleDate, i + 1, QStringLiteral("주방 1"), 2, noon.addSecs(i));
    // 131 changes 5 s after 130 and so comes before it on the board; its other station shows that
    // the board covers more than one.
    rows << OrderRow(saleDate, 10, QStringLiteral("130"), QStringLiteral("10"))
         << KdsRow(saleDate, 10, QStringLiteral("주방 1"), 1, noon)
         << OrderRow(saleDate, 11, QStringLiteral("131"), QStringLiteral("11"))
         << KdsRow(saleDate, 11, QStringLiteral("주방 2"), 1, noon.addSecs(5));
    return rows;
}

QStringList SampleBoardShown() {
    return {QStringLiteral("121"),
            QStringLiteral("118"),
            QStringLiteral("117"),
            QString(),
            QString(),
            QString(),
            QStringLiteral("131"),
            QStringLiteral("130"),
            QString(),
            QString(),
            QString()};
}

} // namespace numora::test
