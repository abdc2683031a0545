#pragma once

#include <QList>
#include <QString>

namespace numora::test {

// A stretch of sound in a recording, in milliseconds from where the reading
// began.
struct Burst {
    int startMs;
    int lengthMs;
};

// The sound that QEMU's wav audio back end recorded (16-bit stereo PCM at
// 44100 Hz) from a byte offset of the file on: stretches of sound separated
// by at least gapMs of silence. Silence is what stays below a small share of
// the loudest sample, so the guest's volume does not matter. An emulated
// machine drops out for up to about 100 ms within one sound.
QList<Burst> SoundBursts(const QString& wavPath, qint64 fromOffset, int gapMs = 400);

// The recorded length of the file so far, in bytes (where the next sound
// will start).
qint64 RecordedBytes(const QString& wavPath);

} // namespace numora::test
