#pragma once

#include <QString>

#include <memory>

class QThread;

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

// The media player over Qt Multimedia. Its player lives on a thread of its
// own: every call of the back end may wait for the sound server, and one
// that stops answering (stopped, or itself waiting for a session manager
// that is stuck) holds only that thread, never the board's screen. Calls
// made while it waits replace each other: once the server answers, only the
// latest sound plays.
class QtMediaPlayer : public MediaPlayer {
public:
    QtMediaPlayer();
    // Stops the play; waits for the thread at most a few seconds.
    ~QtMediaPlayer() override;
    QtMediaPlayer(const QtMediaPlayer&) = delete;
    QtMediaPlayer& operator=(const QtMediaPlayer&) = delete;

    void Close() override;
    void setFileName(const QString& path) override;
    void Open() override;
    void Play() override;
    qint64 Position() const override;
    qint64 Length() const override;

private:
    struct Shared;
    class Backend;
    // Hands the latest request to the thread, unless one is on its way.
    void wake() const;
    // Only the board's thread writes the request's file, so it reads it
    // unlocked.
    bool isOpen() const;
    void requireOpen() const;
    void sayWhenStuck() const;

    QString FFileName;
    quint64 FOpens = 0; // names each opened file to the thread
    std::shared_ptr<Shared> FShared;
    QThread* FThread = nullptr;  // left to end with the process when stuck
    Backend* FBackend = nullptr; // lives on FThread
};

} // namespace numora
