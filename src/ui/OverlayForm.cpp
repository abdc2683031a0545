#include "ui/OverlayForm.h"

#include "platform/screen/ScreenScale.h"
#include "ui/ScreenContext.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <vector>

namespace numora {

namespace {

// The forms shown over the board, innermost last: only the innermost one
// takes input.
std::vector<OverlayForm*>& shownOverBoard() {
    static std::vector<OverlayForm*> forms;
    return forms;
}

void forget(OverlayForm* form) {
    std::erase(shownOverBoard(), form);
}

// The widget an event is meant for; a shortcut belongs to the widget that owns it.
QWidget* widgetOf(QObject* object) {
    while (object && !object->isWidgetType())
        object = object->parent();
    return static_cast<QWidget*>(object);
}

QWidget* shownMainWindow() {
    QWidget* main = ScreenContext::mainWindow();
    // During start-up the main window exists but is hidden: a child of it
    // would never be seen.
    return main && main->isVisible() ? main : nullptr;
}

} // namespace

OverlayForm::OverlayForm() {
    setFocusPolicy(Qt::StrongFocus);
    if (QWidget* main = shownMainWindow()) {
        setParent(main, Qt::Widget);
    } else {
        // Above the splash, which is still shown during start-up.
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
}

OverlayForm::~OverlayForm() {
    forget(this);
}

void OverlayForm::setBackdrop(const Artwork& picture) {
    FBackdrop = picture;
    setFixedSize(picture.size());
    place();
}

void OverlayForm::place() {
    if (QWidget* main = parentWidget()) {
        move((main->width() - width()) / 2, (main->height() - height()) / 2);
        return;
    }
    CentreOnScreen(*this);
}

void OverlayForm::grabScreenBeneath() {
    FScreenBeneath = QPixmap();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = geometry() & screen->geometry();
    if (area.isEmpty())
        return;
    const QPoint onScreen = area.topLeft() - screen->geometry().topLeft();
    FScreenBeneath = screen->grabWindow(0, onScreen.x(), onScreen.y(), area.width(), area.height());
    FScreenBeneathAt = area.topLeft() - geometry().topLeft();
}

void OverlayForm::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        place();
        if (overBoard()) {
            FFocusBefore = QApplication::focusWidget();
            forget(this);
            shownOverBoard().push_back(this);
            qApp->installEventFilter(this);
            takeFocus();
        } else {
            grabScreenBeneath();
        }
    }
    QDialog::showEvent(event);
    if (!overBoard() && !event->spontaneous()) {
        // Without a window manager nobody else gives the new window the keyboard.
        activateWindow();
        takeFocus();
    }
}

bool OverlayForm::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // A style sheet of the board that gives widgets a background must not
    // paint over the veil: this form shows its picture only.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_StyledBackground, false);
    return handled;
}

void OverlayForm::hideEvent(QHideEvent* event) {
    if (overBoard() && !event->spontaneous()) {
        qApp->removeEventFilter(this);
        forget(this);
        if (FFocusBefore)
            FFocusBefore->setFocus(Qt::OtherFocusReason);
    }
    QDialog::hideEvent(event);
}

void OverlayForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!overBoard()) {
        // Where the screen could not be read (some Wayland sessions) the veil lies on black.
        p.fillRect(rect(), Qt::black);
        if (!FScreenBeneath.isNull())
            p.drawPixmap(FScreenBeneathAt, FScreenBeneath);
    }
    FBackdrop.draw(p);
}

bool OverlayForm::isInnermost() const {
    return !shownOverBoard().empty() && shownOverBoard().back() == this;
}

bool OverlayForm::isBoardWidget(QObject* object) const {
    const QWidget* w = widgetOf(object);
    return w && w->window() == window() && w != this && !isAncestorOf(w);
}

bool OverlayForm::holdsBack(QObject* watched, const QEvent* event) const {
    return isInnermost() && (event->isInputEvent() || event->type() == QEvent::Shortcut) &&
           isBoardWidget(watched);
}

void OverlayForm::takeFocus() {
    QWidget* inner = focusWidget();
    (inner && isAncestorOf(inner) ? inner : this)->setFocus(Qt::ActiveWindowFocusReason);
}

bool OverlayForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && isInnermost() && isBoardWidget(watched)) {
        // A click on the board hands it the focus before the click itself is
        // held back; take the focus back.
        takeFocus();
        return false;
    }
    return holdsBack(watched, event) || QDialog::eventFilter(watched, event);
}

bool OverlayForm::focusNextPrevChild(bool next) {
    if (!overBoard())
        return QDialog::focusNextPrevChild(next);
    // The main window's focus chain runs through the board; walk it but stop
    // only on widgets of this form.
    QWidget* start = QApplication::focusWidget();
    if (!start || !isAncestorOf(start))
        start = this;
    QWidget* w = start;
    do {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w != this && isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (w != start);
    return true;
}

} // namespace numora
