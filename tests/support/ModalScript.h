#pragma once

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

namespace numora::test {

// Drives modal dialogs from a test: each step waits until a visible widget of
// its type exists, then acts on it. Modal loops keep running timers, so the
// script works while the code under test sits in exec(). Actions run from a
// fresh timer call, so an action may itself open a modal dialog that a later
// step handles.
class ModalScript : public QObject {
public:
    ModalScript() {
        FTimer.setInterval(10);
        connect(&FTimer, &QTimer::timeout, this, &ModalScript::poll);
        FTimer.start();
    }

    // The step runs once a visible Dialog exists and `when` (if given) holds.
    template <typename Dialog>
    ModalScript& on(std::function<void(Dialog&)> action, std::function<bool()> when = {}) {
        FSteps.push_back({[when](QWidget* w) {
                              return qobject_cast<Dialog*>(w) != nullptr && (!when || when());
                          },
                          [action](QWidget* w) { action(*qobject_cast<Dialog*>(w)); }});
        return *this;
    }

    bool finished() const { return FSteps.empty() && FRunning == 0; }

private:
    struct Step {
        std::function<bool(QWidget*)> matches;
        std::function<void(QWidget*)> act;
    };

    void poll() {
        if (FSteps.empty())
            return;
        for (QWidget* w : QApplication::allWidgets()) {
            if (!w->isVisible() || !FSteps.front().matches(w))
                continue;
            Step step = FSteps.front();
            FSteps.pop_front();
            ++FRunning;
            QTimer::singleShot(0, w, [this, step, target = QPointer<QWidget>(w)] {
                if (target)
                    step.act(target);
                --FRunning;
            });
            return;
        }
    }

    QTimer FTimer;
    std::deque<Step> FSteps;
    int FRunning = 0;
};

} // namespace numora::test
