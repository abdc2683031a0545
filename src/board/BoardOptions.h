#pragma once

#include <QString>

#include <array>
#include <functional>

class QLabel;

namespace numora {

namespace fb {
class Database;
}

// Looks a number label up by its name ("lbOrder0" n, "lbReady0" n).
using LabelLookup = std::function<QLabel*(const QString& name)>;

// One cached board option of this PC: its row exists (the option is on) and
// the row's values.
struct TDIDOpt {
    bool OptUse = false;
    int OptValueInt = 0;
    QString OptValueStr;
};

enum DidOptionNumber : int {
    OptMainKds = 1000,
    OptOrderColor = 1001,
    OptLastOrderColor = 1002,
    OptUseWaitNo = 1003,
    OptBlinkLastOrder = 1004,
};

// The cached options, indexed by the option number itself (1000 to 1004).
class DidOptionTable {
public:
    static constexpr int First = OptMainKds;
    static constexpr int Last = OptBlinkLastOrder;

    TDIDOpt& operator[](int number);
    const TDIDOpt& operator[](int number) const;
    void clear();

private:
    std::array<TDIDOpt, Last - First + 1> FEntries{};
};

extern DidOptionTable DidOptions;

// The station text of OptMainKds that follows every station.
extern const QString AllStations;

// Reads this PC's option rows into DidOptions and applies the two colour
// options to the number labels. Reports its own failure.
void ReadDidOptions(fb::Database& database, const QString& pcKey, const LabelLookup& labels);

// The current business date of the POS, or empty (also after a reported failure).
QString LoadSaleDate(fb::Database& database);
// The same, passing a failure on to the caller.
QString ReadSaleDate(fb::Database& database);

} // namespace numora
