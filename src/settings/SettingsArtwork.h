#pragma once

#include "ui/OverlayArtwork.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

namespace numora {

// What a picker's backdrop shows: the veiled screen with an opaque white
// panel, a title, a caption beside its one field, an action button and a
// close button. The controls lie over the field and the buttons.
struct PickerArtwork {
    QSize screen;
    QRect panel;
    QString title;
    QRect field;
    QString fieldCaption;
    QRect action;
    QString actionText;
    QRect close;
};

Artwork PaintPickerBackdrop(const PickerArtwork& art);

// The option editor's opaque 1024 by 768 background: a heading with the close
// button, a card behind each of the rows, the save button.
struct EditorArtwork {
    QSize size;
    QString title;
    int headingHeight = 0;
    QRect close;
    QList<QRect> rows;
    QRect notes;
    QStringList noteLines;
    QRect save;
    QString saveText;
};

Artwork PaintEditorBackdrop(const EditorArtwork& art);

} // namespace numora
