/*
 * Resolves logo paths and decodes logo pictures, checking the size the reader reports before any
 * pixels are decoded.
 */
#include "board/LogoPicture.h"

#include <QDir>
#include <QImageReader>

namespace numora {

QString LogoFile(const QString& path, const QString& programFolder) {
    return path.isEmpty() || QDir::isAbsolutePath(path) ? path : programFolder + path;
}

QImage ReadLogoPicture(const QString& file) {
    QImageReader reader(file);
    const QSize size = reader.size();
    // The product is taken in 64 bits, since two large int sides could overflow an int.
    if (size.isValid() && qint64{size.width()} * size.height() > kMaxLogoPixels)
        return {};
    return reader.read();
}

QString LogoFailure(const QString& path) {
    return QStringLiteral("Cannot load the picture file '%1'").arg(path);
}

} // namespace numora
