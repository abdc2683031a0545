#pragma once

#include <QString>

#include <optional>

namespace numora {

// Cuts leading and trailing blanks and control characters (every code unit up
// to and including the blank), the way failure messages and entries are trimmed.
QString TrimBlanks(const QString& text);

// A text value as an SQL literal: enclosed in single quotes, inner quotes doubled.
QString QuotedStr(const QString& text);

// Reads a whole decimal integer (optional sign, no blanks); nullopt otherwise.
std::optional<int> ParseDecimal(const QString& text);

} // namespace numora
