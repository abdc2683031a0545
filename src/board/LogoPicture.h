#pragma once

#include <QImage>
#include <QString>

namespace numora {

// A logo is shown 450 by 150 pixels at most; a picture of more pixels than
// this (64 MiB decoded) is refused before it is decoded, at start-up and in
// the header editor alike, so that the editor never stores a logo that the
// next start would refuse.
inline constexpr qint64 kMaxLogoPixels = qint64{16} << 20;

// The file a logo path names: a relative path is taken from the program
// folder, never the working directory; empty for an empty path.
QString LogoFile(const QString& path, const QString& programFolder);

// The picture of a logo file; a null image when the file is no picture or
// has more than kMaxLogoPixels pixels.
QImage ReadLogoPicture(const QString& file);

// The failure message for a logo path whose picture cannot be used.
QString LogoFailure(const QString& path);

} // namespace numora
