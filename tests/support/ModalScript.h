#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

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
        live().push_back(this);
    }
    ~ModalScript() override { std::erase(live(), this); }

    // The step runs once a visible Dialog exists and `when` (if given) holds.
    template <typename Dialog>
    ModalScript& on(std::function<void(Dialog&)> action, std::function<bool()> when = {}) {
        FSteps.push_back({[when](QWidget* w) {
                              return qobject_cast<Dialog*>(w) != nullptr && (!when || when());
                          },
                          [](QWidget* w) { return qobject_cast<Dialog*>(w) != nullptr; },
                          [action](QWidget* w) { action(*qobject_cast<Dialog*>(w)); }});
        return *this;
    }

    bool finished() const { return FSteps.empty() && FRunning == 0; }

    // Whether a live script is acting on w or has a step left for its type.
    static bool anyExpects(QWidget* w) {
        return std::any_of(live().begin(), live().end(),
                           [w](const ModalScript* script) { return script->expects(w); });
    }

private:
    struct Step {
        std::function<bool(QWidget*)> matches;
        std::function<bool(QWidget*)> sameType;
        std::function<void(QWidget*)> act;
    };

    static std::vector<ModalScript*>& live() {
        static std::vector<ModalScript*> scripts;
        return scripts;
    }

    bool expects(QWidget* w) const {
        if (FRunning > 0 && FActingOn == w)
            return true;
        return std::any_of(FSteps.begin(), FSteps.end(),
                           [w](const Step& step) { return step.sameType(w); });
    }

    void poll() {
        if (FSteps.empty())
            return;
        for (QWidget* w : QApplication::allWidgets()) {
            if (!w->isVisible() || !FSteps.front().matches(w))
                continue;
            Step step = FSteps.front();
            FSteps.pop_front();
            ++FRunning;
            FActingOn = w;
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
    QPointer<QWidget> FActingOn;
};

// The default for modal dialogs that no ModalScript waits for: notes the
// box's text and closes it, so that a test meeting an unexpected box goes on
// and fails (see take()) instead of hanging in the box until CTest's time-out.
class UnexpectedBoxes : public QObject {
public:
    UnexpectedBoxes() {
        FTimer.setInterval(10);
        connect(&FTimer, &QTimer::timeout, this, &UnexpectedBoxes::poll);
        FTimer.start();
    }

    // The texts of the boxes closed so far; the list starts anew.
    QStringList take() { return std::exchange(FSeen, {}); }

private:
    void poll() {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible() || ModalScript::anyExpects(box))
            return;
        if (const auto* message = qobject_cast<QMessageBox*>(box))
            FSeen << message->text();
        else if (const auto* label = box->findChild<QLabel*>(QStringLiteral("lbMsgBox")))
            FSeen << label->text();
        else
            FSeen << QString::fromUtf8(box->metaObject()->className());
        if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->reject();
        else
            box->close();
    }

    QTimer FTimer;
    QStringList FSeen;
};

} // namespace numora::test
