#include "ui/ScaledStage.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QScreen>

namespace numora {

ScaledStage::ScaledStage(QWidget& window, double factor) {
    setObjectName(QStringLiteral("scaledStage"));
    setWindowTitle(window.windowTitle());
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundBrush(Qt::black);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                   QPainter::SmoothPixmapTransform);
    setAlignment(Qt::AlignCenter);

    auto* scene = new QGraphicsScene(this);
    setScene(scene);
    FProxy = scene->addWidget(&window);
    FProxy->setPos(0, 0);
    scene->setSceneRect(QRectF(QPointF(0, 0), window.size()));
    setTransform(QTransform::fromScale(factor, factor));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
}

ScaledStage::~ScaledStage() {
    // Hands the window back before the scene, which would delete it, goes;
    // hidden first, so that it does not show on its own for a moment.
    if (QWidget* window = FProxy->widget())
        window->hide();
    FProxy->setWidget(nullptr);
}

} // namespace numora
