/*
 * Shows a frameless window with two coloured boxes and ends with a result that tells which was
 * clicked. The boxes are only painted; two ClickArea children at the same places take the clicks.
 * The constructor and paintEvent therefore hold the same two rectangles, and moving a box means
 * changing both.
 */
#include "app/TfmDisplaySelect.h"

#include "ui/Clickable.h"

#include <QPainter>
#include <QPainterPath>

namespace numora {

TfmDisplaySelect::TfmDisplaySelect(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmDisplaySelect"));
    setWindowTitle(QStringLiteral("해상도 선택"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(560, 400);
    Image2 = new ClickArea(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(36, 95, 229, 282);
    Image3 = new ClickArea(this);
    Image3->setObjectName(QStringLiteral("Image3"));
    Image3->setGeometry(294, 95, 229, 282);
    connect(Image2, &ClickArea::clicked, this, &TfmDisplaySelect::Image2Click);
    connect(Image3, &ClickArea::clicked, this, &TfmDisplaySelect::Image3Click);
}

void TfmDisplaySelect::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    p.setPen(QPen(QColor(220, 220, 220), 1));
    // The outline of a one-pixel pen reaches one pixel past the rectangle's width and height, so
    // without the -1 the right and bottom lines would fall outside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    QFont heading(QStringLiteral("맑은 고딕"));
    heading.setPixelSize(26);
    heading.setBold(true);
    p.setFont(heading);
    p.setPen(QColor(40, 40, 40));
    p.drawText(QRect(0, 20, width(), 60), Qt::AlignCenter, QStringLiteral("해상도를 선택하세요"));

    const auto box = [&p](const QRect& area, const QColor& colour, const QString& name,
                          const QString& size) {
        QPainterPath path;
        path.addRoundedRect(area, 12, 12);
        p.fillPath(path, colour);
        QFont title(QStringLiteral("맑은 고딕"));
        title.setPixelSize(30);
        title.setBold(true);
        p.setFont(title);
        p.setPen(Qt::white);
        // Both texts are centred in bands cut from the box: with its top at 95 and a height of
        // 282, the name gets 155 to 257 and the size 245 to 337.
        p.drawText(area.adjusted(0, 60, 0, -120), Qt::AlignCenter, name);
        QFont small(QStringLiteral("맑은 고딕"));
        small.setPixelSize(24);
        p.setFont(small);
        p.drawText(area.adjusted(0, 150, 0, -40), Qt::AlignCenter, size);
    };
    box(QRect(36, 95, 229, 282), QColor(41, 121, 214), QStringLiteral("작은 화면"),
        QStringLiteral("1024*768"));
    box(QRect(294, 95, 229, 282), QColor(245, 140, 30), QStringLiteral("큰 화면"),
        QStringLiteral("1920*1080"));
}

} // namespace numora
