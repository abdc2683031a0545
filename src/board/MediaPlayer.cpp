#include "board/MediaPlayer.h"

#include <QAudioOutput>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

#include <stdexcept>

namespace numora {

QtMediaPlayer::QtMediaPlayer() = default;

QtMediaPlayer::~QtMediaPlayer() {
    if (FPlayer)
        FPlayer->stop();
}

// Every opened file gets a player of its own: the back end reports a play's
// end through its message bus, and a report of the previous play that comes
// late must not stop or end the next one. A board without a call sound never
// loads the back end.
void QtMediaPlayer::newPlayer() {
    if (!FOutput)
        FOutput = std::make_unique<QAudioOutput>();
    FPlayer = std::make_unique<QMediaPlayer>();
    FPlayer->setAudioOutput(FOutput.get());
    connect(FPlayer.get(), &QMediaPlayer::mediaStatusChanged, this, &QtMediaPlayer::statusChanged);
    connect(FPlayer.get(), &QMediaPlayer::errorOccurred, this, &QtMediaPlayer::statusChanged);
}

void QtMediaPlayer::Close() {
    // Taken first: what the player reports while it stops is no longer ours.
    if (const auto player = std::move(FPlayer))
        player->stop();
}

void QtMediaPlayer::setFileName(const QString& path) {
    FFileName = path;
}

void QtMediaPlayer::Open() {
    Close();
    QFile file(FFileName);
    if (!QFileInfo(FFileName).isFile() || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open the file '%1'").arg(FFileName).toStdString());
    newPlayer();
    FPlayer->setSource(QUrl::fromLocalFile(FFileName));
    FEnded = false;
}

void QtMediaPlayer::Play() {
    requireOpen();
    FEnded = false;
    FPlayer->setPosition(0);
    FPlayer->play();
}

void QtMediaPlayer::statusChanged() {
    // A file that cannot be played counts as played to its end, so the
    // caller's repeat runs out instead of waiting for ever.
    if (FPlayer && (FPlayer->mediaStatus() == QMediaPlayer::EndOfMedia ||
                    FPlayer->mediaStatus() == QMediaPlayer::InvalidMedia ||
                    FPlayer->error() != QMediaPlayer::NoError))
        FEnded = true;
}

void QtMediaPlayer::requireOpen() const {
    if (!FPlayer)
        throw std::runtime_error("The media player has no open file");
}

qint64 QtMediaPlayer::Length() const {
    requireOpen();
    return std::max<qint64>(FPlayer->duration(), 0);
}

qint64 QtMediaPlayer::Position() const {
    requireOpen();
    const qint64 length = Length();
    if (FEnded)
        return length;
    // Only the end-of-media status ends a play: a file that is still loading
    // (length unknown) or at its last sample must not look finished.
    return std::min(FPlayer->position(), length - 1);
}

} // namespace numora
