/*
 * Small helpers for trimming, quoting and strictly parsing text.
 */
#include "platform/text/Text.h"

namespace numora {

QString TrimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Text of blanks only moves begin up to end, and the result is empty.
    while (begin < end && text.at(begin).unicode() <= u' ')
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}

QString QuotedStr(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

std::optional<int> ParseDecimal(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // toInt alone would accept " 12" or "12 ". Empty text and values outside int already leave ok
    // false.
    if (!ok || text.isEmpty() || text.at(0).isSpace() || text.back().isSpace())
        return std::nullopt;
    return value;
}

} // namespace numora
