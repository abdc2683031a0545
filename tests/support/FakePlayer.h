/*
 * Logs Close, Open and Play in order and keeps the player's state in public fields that a test can
 * read or set. Play() rewinds position to 0 and finishPlay() moves it to 1000, the fixed Length(),
 * so a play ends without any time passing.
 */
#pragma once

#include "board/MediaPlayer.h"

#include <QStringList>

#include <stdexcept>

namespace numora::test {

// Stands in for the sound device: the test decides when a play has ended.
class FakePlayer : public MediaPlayer {
public:
    void Close() override {
        calls << QStringLiteral("Close");
        open = false;
    }
    void setFileName(const QString& path) override { fileName = path; }
    void Open() override {
        // Logged before the failure check, so a refused attempt still shows in calls; open then
        // keeps its earlier value.
        calls << QStringLiteral("Open");
        if (failOpen)
            throw std::runtime_error("cannot open");
        open = true;
    }
    void Play() override {
        calls << QStringLiteral("Play");
        ++plays;
        position = 0;
    }
    qint64 Position() const override {
        requireOpen();
        return position;
    }
    qint64 Length() const override {
        requireOpen();
        return 1000;
    }
    void finishPlay() { position = 1000; }

    QStringList calls;
    QString fileName;
    bool failOpen = false;
    bool open = false;
    int plays = 0;
    qint64 position = 0;

private:
    void requireOpen() const {
        if (!open)
            throw std::runtime_error("no file is open");
    }
};

} // namespace numora::test
