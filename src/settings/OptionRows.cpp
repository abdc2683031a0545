/*
 * Supplies the board options and turns an edited list into SQL. The position in the list ties an
 * option's number to its caption. The save builder sorts the changed options in one pass into a
 * delete list and an insert list, then puts the delete ahead of the inserts; running the
 * statements is left to the caller.
 */
#include "settings/OptionRows.h"

#include "platform/text/Text.h"

namespace numora {

OptionList OptionCatalogue() {
    OptionList options;
    const std::array<std::pair<const char16_t*, int>, OptionCount> captions{{
        {u"메인 KDS 설정", 0},
        {u"주문 글자색 변경", 0},
        {u"마지막 주문 글자색 변경", 0},
        {u"대기번호 사용", 0},
        {u"마지막 주문완료 깜빡임", 1},
    }};
    for (int position = 0; position < OptionCount; ++position) {
        TDIDOp& option = options[position];
        // Position 0 becomes 1000 and position 4 becomes 1004. Stored rows are found by this
        // number, so reordering the captions would attach saved values to other options.
        option.OpIdx = QString::number(1000 + position);
        option.OpCaption = QString::fromUtf16(captions[position].first);
        option.OpKind = captions[position].second;
    }
    return options;
}

QStringList OptionSaveStatements(const OptionList& options, const QString& pcKey) {
    QStringList deleted;
    // Pointers into the caller's list, valid because the list does not change during this call.
    QList<const TDIDOp*> inserted;
    for (const TDIDOp& option : options) {
        if (!option.OpChanged)
            continue;
        // A changed option that is no longer in use is deleted without an insert: the absence of
        // its row is what marks it unused.
        deleted << option.OpIdx;
        if (option.OpUse)
            inserted << &option;
    }
    if (deleted.isEmpty())
        return {};

    // The option numbers come from the catalogue; every text that the
    // operator or the machine supplies is a quoted literal.
    QStringList statements;
    statements << QStringLiteral(" Delete From SS_Option_KDS  Where Op_Kpc_Name = ") +
                      QuotedStr(pcKey) + QStringLiteral(" ") + QStringLiteral(" And Op_Idx in ( ") +
                      deleted.join(u',') + QStringLiteral(" ) ");
    for (const TDIDOp* option : inserted)
        statements << QStringLiteral(" Insert Into SS_Option_KDS  (Op_Idx, Op_Kpc_Name, "
                                     "Op_Value_Int,   Op_Value_Str, Op_Upd_Dt, Op_Upd_EmpNo,   "
                                     "Send_Yn)  Values(  ") +
                          QuotedStr(option->OpIdx) + QStringLiteral(", ") + QuotedStr(pcKey) +
                          QStringLiteral(", ") + QString::number(option->OpValueInt) +
                          QStringLiteral(", ") + QuotedStr(option->OpValueStr) +
                          QStringLiteral(
                              ", substring(cast(current_timestamp as varchar(32)) from 1 "
                              "for 19), ") +
                          QuotedStr(QStringLiteral("0000")) + QStringLiteral(", ") +
                          QuotedStr(QStringLiteral("N")) + QStringLiteral("  )");
    return statements;
}

} // namespace numora
