#include "board/MediaPlayer.h"

#include "platform/service/LeftThreads.h"
#include "platform/service/Log.h"
#include "platform/service/StopSignals.h"

#include <QAudioOutput>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

#include <mutex>
#include <stdexcept>
#include <utility>

namespace numora {

namespace {

// How long the end of the program waits for the player's thread.
constexpr unsigned long kEndWaitMs = 3000;
// A request not carried out after this long is a sound server that does not
// answer.
constexpr qint64 kStuckMs = 5000;

} // namespace

// What the board's thread asks for and what the player's thread reports,
// under one lock that neither side holds while it may wait (the board's
// side posts a request under it, which never waits).
struct QtMediaPlayer::Shared {
    std::mutex mutex;
    // The request: the open file (0: none), its path, how many plays of it
    // were asked for.
    quint64 opened = 0;
    QString path;
    int plays = 0;
    bool wakePosted = false;
    // Since a request was posted and not yet carried out; invalid when none.
    QElapsedTimer waiting;
    bool saidStuck = false;
    // The state of the play of `opened`, as the player last reported it.
    qint64 length = 0;
    qint64 position = 0;
    bool ended = false;
};

// The player on its thread. Every opened file gets a player of its own: the
// back end reports a play's end through its message bus, and a report of
// the previous play that comes late must not stop or end the next one. A
// board without a call sound never loads the back end.
class QtMediaPlayer::Backend : public QObject {
public:
    explicit Backend(std::shared_ptr<Shared> shared) : FShared(std::move(shared)) {}

    // Carries out the latest request.
    void take() {
        quint64 opened = 0;
        QString path;
        int plays = 0;
        {
            const std::lock_guard lock(FShared->mutex);
            opened = FShared->opened;
            path = FShared->path;
            plays = FShared->plays;
            FShared->wakePosted = false;
            FShared->waiting.start();
        }
        if (opened != FOpened) {
            // Taken first: what the player reports while it stops is no longer ours.
            if (const auto player = std::move(FPlayer))
                player->stop();
            FOpened = opened;
            FPlays = 0;
            if (opened != 0)
                load(path);
        }
        if (FPlayer && plays > FPlays) {
            FPlays = plays;
            FPlayer->setPosition(0);
            FPlayer->play();
        }
        report();
        bool wasStuck = false;
        {
            const std::lock_guard lock(FShared->mutex);
            if (!FShared->wakePosted)
                FShared->waiting.invalidate();
            wasStuck = std::exchange(FShared->saidStuck, false);
        }
        if (wasStuck)
            qCInfo(lcBoard, "The sound server answers again: the call sound plays.");
    }

    // Ends the play before the thread ends.
    void end() {
        if (const auto player = std::move(FPlayer))
            player->stop();
        FOutput.reset();
    }

private:
    void load(const QString& path) {
        if (!FOutput)
            FOutput = std::make_unique<QAudioOutput>();
        FPlayer = std::make_unique<QMediaPlayer>();
        FPlayer->setAudioOutput(FOutput.get());
        connect(FPlayer.get(), &QMediaPlayer::mediaStatusChanged, this, &Backend::report);
        connect(FPlayer.get(), &QMediaPlayer::errorOccurred, this, &Backend::report);
        connect(FPlayer.get(), &QMediaPlayer::durationChanged, this, &Backend::report);
        connect(FPlayer.get(), &QMediaPlayer::positionChanged, this, &Backend::report);
        FPlayer->setSource(QUrl::fromLocalFile(path));
    }

    void report() {
        if (!FPlayer)
            return;
        // A file that cannot be played counts as played to its end, so the
        // caller's repeat runs out instead of waiting for ever.
        const QMediaPlayer::MediaStatus status = FPlayer->mediaStatus();
        const bool ended = status == QMediaPlayer::EndOfMedia ||
                           status == QMediaPlayer::InvalidMedia ||
                           FPlayer->error() != QMediaPlayer::NoError;
        const qint64 length = std::max<qint64>(FPlayer->duration(), 0);
        const qint64 position = FPlayer->position();
        const std::lock_guard lock(FShared->mutex);
        if (FShared->opened != FOpened || FShared->plays != FPlays)
            return;
        FShared->length = length;
        FShared->position = position;
        FShared->ended = ended;
    }

    std::shared_ptr<Shared> FShared;
    quint64 FOpened = 0;
    int FPlays = 0;
    std::unique_ptr<QAudioOutput> FOutput;
    std::unique_ptr<QMediaPlayer> FPlayer;
};

QtMediaPlayer::QtMediaPlayer()
    : FShared(std::make_shared<Shared>()), FThread(new QThread), FBackend(new Backend(FShared)) {
    FThread->setObjectName(QStringLiteral("sound"));
    FBackend->moveToThread(FThread);
    // Emitted on the ending thread itself: the players go with it.
    QObject::connect(
        FThread, &QThread::finished, FThread,
        [backend = FBackend] {
            backend->end();
            delete backend;
        },
        Qt::DirectConnection);
    QObject::connect(
        FThread, &QThread::started, FThread, [] { StopSignals::block(); }, Qt::DirectConnection);
    FThread->start();
}

QtMediaPlayer::~QtMediaPlayer() {
    Close();
    FThread->quit();
    if (!FThread->wait(kEndWaitMs)) {
        // Still in a call to the sound server: the thread and its player are
        // left to end with the process, untouched should that call return.
        QObject::disconnect(FThread, &QThread::finished, nullptr, nullptr);
        LeftThreads::mark();
        qCWarning(lcBoard, "The sound server does not answer; the call sound's player ends "
                           "with the program.");
        return;
    }
    delete FThread;
}

void QtMediaPlayer::wake() const {
    const std::lock_guard lock(FShared->mutex);
    if (FShared->wakePosted)
        return;
    FShared->wakePosted = true;
    if (!FShared->waiting.isValid())
        FShared->waiting.start();
    QMetaObject::invokeMethod(
        FBackend, [backend = FBackend] { backend->take(); }, Qt::QueuedConnection);
}

void QtMediaPlayer::sayWhenStuck() const {
    const std::lock_guard lock(FShared->mutex);
    if (FShared->waiting.isValid() && !FShared->saidStuck &&
        FShared->waiting.elapsed() >= kStuckMs) {
        FShared->saidStuck = true;
        qCWarning(lcBoard,
                  "The sound server has not answered for %lld s: the call sound is "
                  "silent until it does; the board goes on.",
                  FShared->waiting.elapsed() / 1000);
    }
}

void QtMediaPlayer::Close() {
    if (!isOpen())
        return;
    {
        const std::lock_guard lock(FShared->mutex);
        FShared->opened = 0;
        FShared->plays = 0;
    }
    wake();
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
    {
        const std::lock_guard lock(FShared->mutex);
        FShared->opened = ++FOpens;
        FShared->path = FFileName;
        FShared->plays = 0;
        FShared->length = 0;
        FShared->position = 0;
        FShared->ended = false;
    }
    wake();
}

void QtMediaPlayer::Play() {
    requireOpen();
    {
        const std::lock_guard lock(FShared->mutex);
        ++FShared->plays;
        FShared->position = 0;
        FShared->ended = false;
    }
    wake();
}

bool QtMediaPlayer::isOpen() const {
    return FShared->opened != 0;
}

void QtMediaPlayer::requireOpen() const {
    if (!isOpen())
        throw std::runtime_error("The media player has no open file");
}

qint64 QtMediaPlayer::Length() const {
    requireOpen();
    sayWhenStuck();
    const std::lock_guard lock(FShared->mutex);
    return FShared->length;
}

qint64 QtMediaPlayer::Position() const {
    requireOpen();
    sayWhenStuck();
    const std::lock_guard lock(FShared->mutex);
    if (FShared->ended)
        return FShared->length;
    // Only the end-of-media status ends a play: a file that is still loading
    // (length unknown) or at its last sample must not look finished.
    return std::min(FShared->position, FShared->length - 1);
}

} // namespace numora
