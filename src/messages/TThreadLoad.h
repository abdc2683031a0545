#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

class QLabel;

namespace numora {

// The pace of the please-wait animation. A thread of its own waits out each
// period and then asks the user-interface thread for the next frame: Qt
// paints only there, so the label is never touched by the animation thread.
class TThreadLoad : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFramePeriod{300};
    static QString loadingText() { return QStringLiteral("잠시만 기다리세요."); }

    // Starts at once. Throws std::system_error when no thread can be started.
    explicit TThreadLoad(QLabel* overlayLabel);
    // Stops the thread and waits for it; it never outlives this object.
    ~TThreadLoad() override;
    TThreadLoad(const TThreadLoad&) = delete;
    TThreadLoad& operator=(const TThreadLoad&) = delete;

    // Asks the thread to stop and waits until it has ended. A wait already
    // begun still ends with its frame, which is drawn before this returns.
    void stopAndWait();

    // The loading text with FCount full stops appended (0 to 10, cycling),
    // repainted at once. Runs on the user-interface thread.
    void ShowNextFrame();

signals:
    void frameShown(const QString& text);

private:
    void Execute();

    QPointer<QLabel> FOverlayWnd;
    int FCount = 0;
    std::atomic<bool> FTerminated{false};
    std::thread FThread;
};

} // namespace numora
