#pragma once

#include "platform/modal/EndRequest.h"
#include "ui/OverlayForm.h"

#include <QFont>
#include <QLineEdit>

namespace numora {

class ClickArea;

// A read-only entry that reports a click (the logo path is chosen, not typed).
class ClickEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ClickEdit(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The header and footer editor: the board's three texts, the header and
// footer fonts and the logo path, laid over the darkened board. The board
// hands it the current state in the edits and the font fields and reads the
// results back after a save (modal result 1); closing gives 2.
class TfmTitle : public OverlayForm {
    Q_OBJECT
public:
    TfmTitle();

    void imgCloseClick() { done(ModalCancel); }
    void imgDefaultClick();
    void imgSaveClick();
    void edTitleLClick();
    // Tag 1: the header font; any other tag: the footer font.
    void imgFont01Click(int Tag);

    QLineEdit* edTitleM = nullptr;
    QLineEdit* edTitleR = nullptr;
    QLineEdit* edTitleD = nullptr;
    ClickEdit* edTitleL = nullptr;
    ClickArea* imgFont01 = nullptr;
    ClickArea* imgFont02 = nullptr;
    ClickArea* imgDefault = nullptr;
    ClickArea* imgSave = nullptr;
    ClickArea* imgClose = nullptr;

    QString FTitleFontName;
    QString FTitleFontStyle;
    qint32 FTitleFontSize = 0;
    qint32 FTitleFontColor = 0;
    QString FDownFontName;
    QString FDownFontStyle;
    qint32 FDownFontSize = 0;
    qint32 FDownFontColor = 0;
    QString FTitleMain;
    QString FTitleRight;
    QString FTitleDown;
    QString FTitleLogo;

private:
    void FormCreate();
    QLineEdit* createEdit(QLineEdit* edit, const char* name);
    ClickArea* createClickArea(const char* name, const QSize& size);

    // The font of the font dialog: it keeps its style from one use to the
    // next while this editor is open.
    QFont FDialogFont;
    qint32 FDialogColor = 0;
};

// The editor while it is open; null otherwise.
extern TfmTitle* fmTitle;

} // namespace numora
