#include "board/CallSound.h"

#include "board/MediaPlayer.h"
#include "data/Health.h"

#include <QFileInfo>
#include <QTimer>

#include <stdexcept>

namespace numora {

const QString CallSound::CallSoundFile = QStringLiteral("주문.wav");

CallSound::CallSound(QTimer& timer2, MediaPlayer& player, std::function<QString()> programFolder)
    : Timer2(timer2), MdPlay(player), FProgramFolder(std::move(programFolder)) {
    Timer2.setInterval(500);
    connect(&Timer2, &QTimer::timeout, this, &CallSound::Timer2Timer);
}

void CallSound::announce() {
    Health::callAnnounced();
    FPlayCount = 0;
    PlayCallSound(CallSoundFile);
    emit announced();
}

void CallSound::PlayCallSound(const QString& fileName) {
    const QString path = FProgramFolder() + QStringLiteral("wav/") + fileName;
    if (!QFileInfo(path).isFile())
        return;
    try {
        MdPlay.Close();
        MdPlay.setFileName(path);
        MdPlay.Open();
        MdPlay.Play();
        Timer2.start();
    } catch (const std::exception&) {
        // A sound that cannot be played is no sound; the board goes on.
    }
}

void CallSound::Timer2Timer() {
    Timer2.stop();
    try {
        if (MdPlay.Position() != MdPlay.Length()) {
            Timer2.start();
            return;
        }
    } catch (const std::exception&) {
        // The repeat's file could not be opened: the repeat ends quietly
        // rather than with an error box on the customers' screen.
        return;
    }
    ++FPlayCount;
    if (FPlayCount >= 2)
        return;
    PlayCallSound(CallSoundFile);
    Timer2.start();
}

} // namespace numora
