#pragma once

#include <QFontDialog>

class QComboBox;

namespace numora {

// The font dialog of the settings screens. Qt's own dialog offers no colour,
// so a colour list like the one of the classic Windows font dialog is added
// to its effects box. Always the Qt-drawn dialog, never a native one.
class FontDialog : public QFontDialog {
    Q_OBJECT
public:
    explicit FontDialog(QWidget* parent = nullptr);

    // Windows colour value (0x00BBGGRR). A colour that is not in the list is
    // added to it, so that confirming without a change keeps it.
    void setColor(qint32 winColor);
    qint32 color() const;

    QComboBox* colorList() const { return FColors; }

private:
    QComboBox* FColors = nullptr;
};

} // namespace numora
