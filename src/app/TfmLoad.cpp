/*
 * Paints a splash that looks see-through: a grabbed picture of the screen, a half-transparent
 * black over it and a white panel on top. The constructor takes the picture once, while the window
 * is not yet shown and so cannot be in it. After that showPercent changes only the label inside
 * the ring.
 */
#include "app/TfmLoad.h"

#include "platform/screen/ScreenScale.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

namespace numora {

TfmLoad::TfmLoad() {
    setObjectName(QStringLiteral("fmLoad"));
    setWindowTitle(QStringLiteral("로딩"));
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setFixedSize(1024, 768);
    CentreOnScreen(*this);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // grabWindow with window 0 counts from the screen's own corner, geometry() from the
        // desktop's: on a screen that starts at x 1920, a splash at x 2368 is grabbed from x 448.
        // The window must have its final place by now.
        const QRect area = geometry().translated(-screen->geometry().topLeft());
        // Without a compositor a window cannot be see-through; paint the veil
        // over a picture of what lies beneath instead.
        FBeneath = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    }

    lbPer = new QLabel(QStringLiteral("0"), this);
    lbPer->setObjectName(QStringLiteral("lbPer"));
    lbPer->setGeometry(490, 415, 44, 49);
    lbPer->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(27);
    font.setBold(true);
    lbPer->setFont(font);
    lbPer->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
}

void TfmLoad::showPercent(const QString& percent) {
    lbPer->setText(percent);
    // Draws within this call, so the number moves on even while start-up keeps the event loop from
    // running; update() would wait for that loop.
    lbPer->repaint();
}

QString TfmLoad::percent() const {
    return lbPer->text();
}

void TfmLoad::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!FBeneath.isNull())
        p.drawPixmap(0, 0, FBeneath);
    else
        p.fillRect(rect(), Qt::black);
    p.fillRect(rect(), QColor(0, 0, 0, 133));

    const QRect panel(232, 261, 560, 245);
    p.fillRect(panel, Qt::white);
    p.setPen(QPen(QColor(255, 0, 78), 2));
    p.drawRect(panel.adjusted(1, 1, -1, -1));

    QFont text(QStringLiteral("맑은 고딕"));
    text.setPixelSize(24);
    p.setFont(text);
    p.setPen(QColor(110, 110, 110));
    p.drawText(QRect(232, 290, 560, 36), Qt::AlignCenter,
               QStringLiteral("프로그램을 시작하는 중입니다."));
    p.drawText(QRect(232, 328, 560, 36), Qt::AlignCenter, QStringLiteral("잠시만 기다려 주세요."));

    // The ring around the percentage.
    p.setPen(QPen(QColor(200, 200, 200), 3));
    p.setBrush(Qt::NoBrush);
    // Shares its centre with lbPer, so the two have to be moved together.
    p.drawEllipse(QPoint(512, 439), 40, 40);
}

} // namespace numora
