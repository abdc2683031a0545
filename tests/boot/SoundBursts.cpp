/*
 * Finds the stretches of sound in a recording by reducing it to one peak per 10 ms window, then
 * joining loud windows whose quiet between them is shorter than the gap.
 */
#include "SoundBursts.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

namespace numora::test {

namespace {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4; // two 16-bit channels
constexpr int kHeaderBytes = 44;
constexpr int kWindowMs = 10;

} // namespace

// A missing or still empty file counts as a bare header, so the offset never points before the
// first sample.
qint64 RecordedBytes(const QString& wavPath) {
    return std::max<qint64>(QFileInfo(wavPath).size(), kHeaderBytes);
}

QList<Burst> SoundBursts(const QString& wavPath, qint64 fromOffset, int gapMs) {
    QFile file(wavPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 start = std::max<qint64>(fromOffset, kHeaderBytes);
    // Steps back to a whole frame, or samples would be split: offset 1047 becomes 1044, as (1047 -
    // 44) % 4 is 3.
    file.seek(start - (start - kHeaderBytes) % kFrameBytes);
    const QByteArray bytes = file.readAll();
    const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
    const qsizetype frames = bytes.size() / kFrameBytes;

    // The loudest sample of each 10 ms window.
    const int window = kRate * kWindowMs / 1000;
    QList<int> peaks;
    // An incomplete last window is left out.
    for (qsizetype from = 0; from + window <= frames; from += window) {
        int peak = 0;
        for (qsizetype i = from * 2; i < (from + window) * 2; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        peaks.append(peak);
    }
    // The floor of 40 below keeps an all-zero recording from counting as sound.
    const int loudest = peaks.isEmpty() ? 0 : *std::max_element(peaks.begin(), peaks.end());
    // The chime fades to 5 % of its start before its second tone.
    const int threshold = std::max(loudest / 40, 40);
    QList<Burst> bursts;
    int quiet = 0;
    for (int w = 0; w < peaks.size(); ++w) {
        if (peaks[w] < threshold) {
            ++quiet;
            continue;
        }
        const int at = w * kWindowMs;
        // With gapMs 400, 39 quiet windows extend the burst, their time included; 40 start a new
        // one.
        if (!bursts.isEmpty() && quiet * kWindowMs < gapMs)
            bursts.last().lengthMs = at + kWindowMs - bursts.last().startMs;
        else
            bursts.append({at, kWindowMs});
        quiet = 0;
    }
    return bursts;
}

} // namespace numora::test
