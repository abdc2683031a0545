#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace numora {

class MediaPlayer;

// The call sound: each announcement plays "주문.wav" from the folder "wav"
// twice; Timer2 polls for the end of each play.
class CallSound : public QObject {
    Q_OBJECT
public:
    static const QString CallSoundFile;

    // programFolder gives the program folder (with its trailing separator).
    CallSound(QTimer& timer2, MediaPlayer& player, std::function<QString()> programFolder);

    // A new ready order: the sound starts again and is heard twice.
    void announce();
    // Plays the named file of the folder "wav"; a missing file is no sound.
    void PlayCallSound(const QString& fileName);
    void Timer2Timer();

    int FPlayCount = 0;

signals:
    // A newly ready order was announced (whether or not its sound plays).
    void announced();

private:
    QTimer& Timer2;
    MediaPlayer& MdPlay;
    std::function<QString()> FProgramFolder;
};

} // namespace numora
