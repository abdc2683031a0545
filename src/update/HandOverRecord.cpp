/*
 * Keeps the last hand-over as name=value lines and works out when the same offer may be tried
 * again. read() and write() must agree on the six field names. next() derives the record of a
 * further try, counting on while sameAs() holds, and nextTry() turns that count into a waiting
 * time.
 */
#include "update/HandOverRecord.h"

#include "platform/files/FileReplacement.h"

#include <QFile>

#include <algorithm>

namespace numora {

namespace {

QString pathIn(const QString& programFolder) {
    return programFolder + QString::fromUtf16(HandOverRecordFileName);
}

// The record is small: anything larger is not one.
constexpr qint64 MaxRecordBytes = 4096;

} // namespace

HandOverRecord HandOverRecord::read(const QString& programFolder) {
    HandOverRecord record;
    QFile file(pathIn(programFolder));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxRecordBytes)
        return {};
    int fields = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Also skips the empty piece that split() yields after the final newline.
        if (equals < 0)
            continue;
        const QByteArray name = line.left(equals);
        const QByteArray value = line.mid(equals + 1).trimmed();
        bool ok = true;
        if (name == "local")
            record.local = value.toInt(&ok);
        else if (name == "offered")
            record.offered = value.toInt(&ok);
        else if (name == "offer-sha256")
            record.identity = value;
        else if (name == "time")
            record.time = value.toLongLong(&ok);
        else if (name == "attempts")
            record.attempts = value.toInt(&ok);
        else if (name == "reported")
            record.reported = value == "yes";
        else
            continue;
        // A number that does not parse voids the whole record instead of leaving a zero in one
        // field.
        if (!ok)
            return {};
        ++fields;
    }
    // A record that lacks fields, tries or an identity counts as none.
    if (fields < 6 || record.attempts < 1 || record.identity.isEmpty())
        return {};
    return record;
}

QString HandOverRecord::write(const QString& programFolder) const {
    const QByteArray text = "local=" + QByteArray::number(local) +
                            "\noffered=" + QByteArray::number(offered) +
                            "\noffer-sha256=" + identity + "\ntime=" + QByteArray::number(time) +
                            "\nattempts=" + QByteArray::number(attempts) +
                            "\nreported=" + (reported ? "yes" : "no") + "\n";
    FileReplacement file(pathIn(programFolder), 0644);
    if (!file.write(text) || !file.commit())
        return file.errorString();
    return {};
}

void HandOverRecord::remove(const QString& programFolder) {
    QFile::remove(pathIn(programFolder));
}

bool HandOverRecord::sameAs(const UpdateOffer& offer) const {
    // The test of attempts keeps an empty record from matching an offer.
    return attempts > 0 && local == offer.local && offered == offer.offered &&
           identity == offer.identity;
}

qint64 HandOverRecord::nextTry(qint64 now) const {
    qint64 backOff = FirstBackOffSeconds;
    // Three attempts double twice, 3600 to 14400; six reach 115200, which is cut to 86400 below.
    // Stopping at the limit also keeps a large count from overflowing backOff.
    for (int i = 1; i < attempts && backOff < LongestBackOffSeconds; ++i)
        backOff *= 2;
    return std::min(time, now) + std::min(backOff, LongestBackOffSeconds);
}

HandOverRecord HandOverRecord::next(const UpdateOffer& offer, qint64 now) const {
    HandOverRecord record;
    record.local = offer.local;
    record.offered = offer.offered;
    record.identity = offer.identity;
    record.time = now;
    // A different version or offer starts again at 1. reported keeps its default of false, so the
    // new hand-over counts as not yet reported.
    record.attempts = sameAs(offer) ? attempts + 1 : 1;
    return record;
}

} // namespace numora
