#pragma once

#include "update/UpdateCheck.h"

#include <QByteArray>
#include <QString>

namespace numora {

// The last hand-over to the updater, kept in the file "NUMORA.handover" in
// the program folder: the local version it left, the offer it took, when,
// and how often in a row for the same version and offer. An updater that
// does not raise the program's version leaves the next start with the same
// version and offer: that start does not hand over again at once but after a
// back-off that doubles with every try, so that a broken updater or
// publication never keeps a counter from its numbers.
struct HandOverRecord {
    int local = -1;
    int offered = 0;
    QByteArray identity;
    // Unix time of the last hand-over.
    qint64 time = 0;
    // Hand-overs in a row for this version and offer.
    int attempts = 0;
    // A start that waited has said so (once per hand-over).
    bool reported = false;

    // The record in the program folder; an empty one (no attempts) when
    // there is none or it cannot be read.
    static HandOverRecord read(const QString& programFolder);
    // Replaces the record atomically, flushed to the disk: a power cut
    // leaves the old or the new one, a full disk the old one. Empty on
    // success, else why not.
    QString write(const QString& programFolder) const;
    // Removes the record (a hand-over that did not start after all).
    static void remove(const QString& programFolder);

    // True when this record was left by a hand-over of the same program
    // version to the same offer.
    bool sameAs(const UpdateOffer& offer) const;
    // The time from which the offer may be handed over again: 1 h after the
    // first try, doubling with every further try up to a day. A record from
    // the future (a clock set back) counts from now.
    qint64 nextTry(qint64 now) const;
    // The record of one more hand-over of offer at now.
    HandOverRecord next(const UpdateOffer& offer, qint64 now) const;

    static constexpr qint64 FirstBackOffSeconds = 3600;
    static constexpr qint64 LongestBackOffSeconds = 86400;
};

inline constexpr char16_t HandOverRecordFileName[] = u"NUMORA.handover";

} // namespace numora
