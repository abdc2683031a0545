#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace numora {

// The operations of the board's media player that the call sound uses.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;

    // Closes the open file; nothing when no file is open.
    virtual void Close() = 0;
    // The full path of the file that Open opens.
    virtual void setFileName(const QString& path) = 0;
    // Throws std::runtime_error when the file cannot be opened.
    virtual void Open() = 0;
    // Starts playing from the start and returns at once.
    virtual void Play() = 0;
    // Both in milliseconds; Position equals Length once the play has ended.
    // Both throw std::runtime_error while no file is open.
    virtual qint64 Position() const = 0;
    virtual qint64 Length() const = 0;
};

// The media player over Qt Multimedia.
class QtMediaPlayer : public QObject, public MediaPlayer {
    Q_OBJECT
public:
    QtMediaPlayer();
    ~QtMediaPlayer() override;

    void Close() override;
    void setFileName(const QString& path) override;
    void Open() override;
    void Play() override;
    qint64 Position() const override;
    qint64 Length() const override;

private:
    void newPlayer();
    void requireOpen() const;
    void statusChanged();

    QString FFileName;
    bool FEnded = false;
    std::unique_ptr<QAudioOutput> FOutput;
    std::unique_ptr<QMediaPlayer> FPlayer;
};

} // namespace numora
