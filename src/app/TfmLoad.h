#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;

namespace numora {

// The start-up splash: a darkened veil with a white panel that shows how far
// start-up has come, as a bare percentage in a ring.
class TfmLoad : public QWidget {
    Q_OBJECT
public:
    TfmLoad();

    // Sets the percentage and repaints it at once; no other events are handled.
    void showPercent(const QString& percent);
    QString percent() const;

    QLabel* lbPer = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap FBeneath; // what the screen showed before the splash, seen through the veil
};

} // namespace numora
