/*
 * Fills the table of cached options for one PC from the database, colours the number labels to
 * match, and reads the newest business date. ReadDidOptions walks the option numbers upwards,
 * because the colour of option 1002 has to land on top of the one that 1001 gives the same label.
 * The entries it leaves in DidOptions stay valid until the next read, and the blink of the newest
 * number takes its duration from there.
 */
#include "board/BoardOptions.h"

#include "board/BoardFailure.h"
#include "board/LabelStyle.h"
#include "data/Health.h"
#include "platform/firebird/Firebird.h"
#include "platform/text/Text.h"

#include <QLabel>

namespace numora {

DidOptionTable DidOptions;

const QString AllStations = QStringLiteral("전체 ALL");

TDIDOpt& DidOptionTable::operator[](int number) {
    Q_ASSERT(number >= First && number <= Last);
    // Number 1000 is index 0 and 1004 is index 4. Where assertions are compiled out, at() still
    // throws for a number outside that range; 999 wraps to a huge index.
    return FEntries.at(static_cast<std::size_t>(number - First));
}

const TDIDOpt& DidOptionTable::operator[](int number) const {
    Q_ASSERT(number >= First && number <= Last);
    return FEntries.at(static_cast<std::size_t>(number - First));
}

void DidOptionTable::clear() {
    FEntries.fill(TDIDOpt{});
}

namespace {

constexpr qint32 kWhite = 16777215;

qint32 colorOrWhite(const QString& text) {
    return ParseDecimal(text).value_or(kWhite);
}

void colorLabel(const LabelLookup& labels, const QString& name, qint32 color) {
    // A name the lookup does not know gives null and is passed over.
    if (QLabel* label = labels(name))
        SetFontColor(*label, color);
}

void colorAllNumbers(const LabelLookup& labels, qint32 color) {
    for (int k = 1; k <= 6; ++k)
        colorLabel(labels, QStringLiteral("lbOrder0%1").arg(k), color);
    for (int k = 1; k <= 5; ++k)
        colorLabel(labels, QStringLiteral("lbReady0%1").arg(k), color);
}

} // namespace

void ReadDidOptions(fb::Database& database, const QString& pcKey, const LabelLookup& labels) {
    try {
        // Declared before the data set, so it is destroyed after it.
        fb::Transaction transaction(database);
        fb::DataSet options(database, transaction);
        // The key is cut to 50 characters before quoting, so the cut cannot take off the closing
        // quote.
        options.setSelectSql(
            QStringLiteral(" Select Op_Idx, Op_Kpc_Name, Op_Value_Int, Op_Value_Str  From "
                           "SS_Option_KDS  Where Op_Kpc_Name = ") +
            QuotedStr(pcKey.left(50)) + QStringLiteral(" ") + QStringLiteral(" Order By Op_Idx "));
        options.open();

        for (int n = DidOptionTable::First; n <= DidOptionTable::Last; ++n) {
            TDIDOpt& entry = DidOptions[n];
            if (options.locate(QStringLiteral("Op_Idx"), QString::number(n))) {
                // Read whole before it replaces the entry: a failure leaves
                // the entry as it was.
                entry = {true, options.fieldAsInteger(QStringLiteral("Op_Value_Int")),
                         options.fieldAsString(QStringLiteral("Op_Value_Str"))};
                if (n == OptOrderColor)
                    colorAllNumbers(labels, colorOrWhite(entry.OptValueStr));
                else if (n == OptLastOrderColor)
                    colorLabel(labels, QStringLiteral("lbOrder01"),
                               colorOrWhite(entry.OptValueStr));
            } else {
                // An option whose row is gone goes back to off, 0 and empty, so deleting a row
                // takes effect at the next read.
                entry = TDIDOpt{};
                if (n == OptOrderColor)
                    colorAllNumbers(labels, kWhite);
                // Without its own colour the newest number keeps the one that
                // option 1001 has just given it.
                else if (n == OptLastOrderColor && !DidOptions[OptOrderColor].OptUse)
                    colorLabel(labels, QStringLiteral("lbOrder01"), kWhite);
            }
        }
    } catch (const std::exception& failure) {
        // Options handled before the failure keep their new values, the later ones those of the
        // previous read.
        Health::failed(FailureKindOf(failure, FailureKind::OptionsRead));
        ReportFailure(QStringLiteral("[ERROR]DID 옵션 리딩실패"), failure);
    }
}

QString ReadSaleDate(fb::Database& database) {
    fb::Transaction transaction(database);
    fb::DataSet dates(database, transaction);
    // max() over no matching rows still yields one row holding null, which the case turns into an
    // empty text.
    dates.setSelectSql(
        QStringLiteral("select case when max(sal_ymd) is null then '' else max(sal_ymd) end "
                       "sal_ymd  from oc_register  where oc_gb = '1' "));
    dates.open();
    return dates.eof() ? QString() : dates.fieldAsString(QStringLiteral("sal_ymd"));
}

QString LoadSaleDate(fb::Database& database) {
    try {
        return ReadSaleDate(database);
    } catch (const std::exception& failure) {
        Health::failed(FailureKindOf(failure, FailureKind::BusinessDateRead));
        ReportFailure(QStringLiteral("[ERROR] OpenDate"), failure);
    }
    return {};
}

} // namespace numora
