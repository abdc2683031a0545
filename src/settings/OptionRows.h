#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace numora {

// One board option as the option editor holds it.
struct TDIDOp {
    QString OpIdx;     // "1000" to "1004", the row's Op_Idx
    QString OpCaption; // caption of its check box
    int OpKind = 0;    // 0 check box only, 1 check box with a spin edit
    bool OpUse = false;
    int OpValueInt = 0;
    QString OpValueStr;
    bool OpChanged = false;
};

inline constexpr int OptionCount = 5;
using OptionList = std::array<TDIDOp, OptionCount>;

// The fixed catalogue in editor order, every option unused and unchanged.
OptionList OptionCatalogue();

// The statements that rewrite the changed options of the PC with this key
// (the computer name cut to 50 characters): one delete naming every changed
// option, then one insert for each changed option in use, in catalogue order.
// Empty when nothing changed.
QStringList OptionSaveStatements(const OptionList& options, const QString& pcKey);

} // namespace numora
