#include "platform/modal/ErrorReport.h"

#include "platform/modal/EndRequest.h"
#include "platform/screen/ScreenScale.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QShowEvent>

namespace numora {

namespace {

// A message box takes its size only as it is shown; it is centred then, since
// without a window manager nobody else places it.
class ErrorBox : public QMessageBox {
public:
    explicit ErrorBox(const QString& text)
        : QMessageBox(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text,
                      QMessageBox::Ok) {
        setTextFormat(Qt::PlainText);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (!event->spontaneous())
            CentreOnScreen(*this);
    }
};

} // namespace

void ShowErrorReport(const QString& text) {
    ErrorBox box(text);
    EndRequest::runModal(box, Unattended::Reports);
}

} // namespace numora
