/*
 * Synthesises the samples first, because two size fields in the header depend on their byte count,
 * then writes the 44-byte header and appends the samples. The two append helpers store each
 * integer little-endian, as WAVE requires, whatever the host's byte order.
 */
#include "support/ChimeWav.h"

#include <QtEndian>

#include <cmath>
#include <numbers>

namespace numora::test {

namespace {

void append32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void append16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

QByteArray ChimeWav(int milliseconds) {
    constexpr int rate = 22050;
    // The default 400 ms gives 8820 samples, so 17640 bytes; the int product holds up to 97391 ms.
    const int samples = rate * milliseconds / 1000;
    QByteArray pcm;
    pcm.reserve(samples * 2);
    for (int i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        // First half a high tone, then a lower one, each fading out.
        const bool first = i < samples / 2;
        // Restarts at zero for the second tone, so its fade begins again at the full 0.4.
        const double local = first ? t : t - static_cast<double>(samples / 2) / rate;
        const double frequency = first ? 880.0 : 660.0;
        const double level = 0.4 * std::exp(-6.0 * local);
        const double value = level * std::sin(2.0 * std::numbers::pi * frequency * t);
        append16(pcm, static_cast<quint16>(static_cast<qint16>(value * 32767)));
    }
    QByteArray wav("RIFF");
    // Counts what follows this field: 36 more header bytes plus the samples.
    append32(wav, static_cast<quint32>(36 + pcm.size()));
    wav.append("WAVEfmt ");
    append32(wav, 16);
    append16(wav, 1); // PCM
    append16(wav, 1); // mono
    append32(wav, rate);
    append32(wav, rate * 2);
    append16(wav, 2);
    append16(wav, 16);
    wav.append("data");
    append32(wav, static_cast<quint32>(pcm.size()));
    wav.append(pcm);
    return wav;
}

} // namespace numora::test
