/*
 * Asks for a server address and tries it at once on DM->dbSvr, so DM must be set before the first
 * attempt. A click or double click on the connect area and Return in the field all lead to
 * imgConnectClick, which closes the dialog on success and leaves it open for another try on
 * failure. The field and the click areas are child widgets; the button, the cross and the captions
 * are painted by paintEvent at coordinates that must match the constructor's.
 */
#include "app/TfmServerCon.h"

#include "board/BoardFailure.h"
#include "data/TDM.h"
#include "messages/LoadingOverlay.h"
#include "messages/MessageBox.h"
#include "platform/text/Text.h"
#include "ui/Clickable.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>

namespace numora {

TfmServerCon::TfmServerCon(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmServerCon"));
    setWindowTitle(QStringLiteral("메인서버 연결"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(560, 313);

    edServerIP = new QLineEdit(this);
    edServerIP->setObjectName(QStringLiteral("edServerIP"));
    edServerIP->setGeometry(157, 99, 357, 50);
    edServerIP->setFrame(false);
    edServerIP->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    edServerIP->setStyleSheet(QStringLiteral("background: rgb(248,248,248); color: black;"));
    QFont font(QStringLiteral("맑은 고딕"));
    font.setPixelSize(19);
    edServerIP->setFont(font);
    // Lets eventFilter see the field's keys before the field itself does.
    edServerIP->installEventFilter(this);

    imgConnect = new ClickArea(this);
    imgConnect->setObjectName(QStringLiteral("imgConnect"));
    imgConnect->setGeometry(192, 237, 177, 60);
    imgClose = new ClickArea(this);
    imgClose->setObjectName(QStringLiteral("imgClose"));
    imgClose->setGeometry(489, 9, 59, 59);
    connect(imgConnect, &ClickArea::clicked, this, &TfmServerCon::imgConnectClick);
    connect(imgConnect, &ClickArea::doubleClicked, this, &TfmServerCon::imgConnectClick);
    connect(imgClose, &ClickArea::clicked, this, &TfmServerCon::imgCloseClick);
    connect(imgClose, &ClickArea::doubleClicked, this, &TfmServerCon::imgCloseClick);
    edServerIP->setFocus();
}

bool TfmServerCon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edServerIP && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return is the main key, Enter the one on the keypad. The attempt runs inside this call,
        // so the key press is finished only when the attempt has ended.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            imgConnectClick();
            return true; // no beep, and the dialog's default button is not pressed
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfmServerCon::imgConnectClick() {
    // Return, a click and a double click share this method; a second entry during an attempt would
    // disconnect and rename dbSvr under the first.
    if (FConnecting)
        return;
    FConnecting = true;
    ShowLoading(true);
    // Last in every case, also when reporting the failure fails in turn.
    const auto idle = qScopeGuard([this] {
        FConnecting = false;
        ShowLoading(false);
    });
    // Read before the work starts and copied into the lambda, so the work itself does not touch
    // the widget.
    const QString address = TrimBlanks(edServerIP->text());
    try {
        RunWhileLoading([address] {
            // The old connection is closed before the name changes. An input of " pos1 " has been
            // trimmed by now and gives the name "pos1:QPOS_SVR".
            DM->dbSvr.disconnect();
            DM->dbSvr.setDatabaseName(address + QStringLiteral(":QPOS_SVR"));
            DM->dbSvr.connect();
        });
        done(ModalOk);
    } catch (const std::exception& error) {
        // Leaves dbSvr disconnected whichever step threw; the address stays in the field for the
        // next try. The guard above runs only after the box, so FConnecting is still set while the
        // failure is being reported.
        DM->dbSvr.disconnect();
        ShowMessageBox(QStringLiteral("메인서버 연결실패!!\r\nIP를 확인하세요."),
                       TrimBlanks(FailureMessage(error)), ButtonOk, false);
    }
}

void TfmServerCon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    p.setPen(QPen(QColor(160, 160, 160), 2));
    p.drawRect(rect().adjusted(1, 1, -1, -1));

    // Briefcase symbol and heading.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    p.drawRoundedRect(QRect(24, 26, 30, 22), 3, 3);
    p.drawRect(QRect(33, 20, 12, 6));
    QFont heading(QStringLiteral("맑은 고딕"));
    heading.setPixelSize(24);
    heading.setBold(true);
    p.setFont(heading);
    p.setPen(QColor(40, 40, 40));
    p.drawText(QRect(66, 12, 300, 48), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("메인서버 연결"));

    // Close button: a dark square with a white cross.
    p.fillRect(QRect(489, 9, 59, 59), QColor(50, 50, 50));
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    // The two strokes cross at (518.5, 38.5), the middle of the 59-pixel square that starts at
    // (489, 9).
    p.drawLine(506, 26, 531, 51);
    p.drawLine(531, 26, 506, 51);

    // Input field and its caption.
    p.fillRect(QRect(40, 99, 474, 50), QColor(248, 248, 248));
    QFont label(QStringLiteral("맑은 고딕"));
    label.setPixelSize(19);
    label.setBold(true);
    p.setFont(label);
    p.setPen(QColor(70, 70, 70));
    // The grey field runs from x 40 to 514 and the edit covers it from 157 on in the same colour,
    // so caption and edit look like one field.
    p.drawText(QRect(52, 99, 100, 50), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("IP 입력"));

    QFont note(QStringLiteral("맑은 고딕"));
    note.setPixelSize(15);
    p.setFont(note);
    p.setPen(QColor(110, 110, 110));
    p.drawText(QRect(40, 160, 480, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("※ 서버의 IP 주소 또는 컴퓨터 이름을 입력하세요."));
    p.drawText(QRect(40, 186, 480, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("※ IP 주소를 입력할 때는 서버의 IP가 고정되어 있는지 확인하세요."));

    // Connect button.
    QPainterPath button;
    button.addRoundedRect(QRectF(192, 237, 177, 60), 8, 8);
    p.fillPath(button, QColor(41, 121, 214));
    QFont connectFont(QStringLiteral("맑은 고딕"));
    connectFont.setPixelSize(24);
    connectFont.setBold(true);
    p.setFont(connectFont);
    p.setPen(Qt::white);
    p.drawText(QRect(192, 237, 177, 60), Qt::AlignCenter, QStringLiteral("연결"));
}

} // namespace numora
