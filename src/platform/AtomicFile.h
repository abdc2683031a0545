#pragma once

#include <QByteArray>
#include <QString>

namespace numora {

// Replaces the file at path with bytes so that a reader sees the old file or
// the new one, whole, never a part: the bytes go to a hidden temporary file
// in the same folder, which is then renamed over the path. The new file gets
// the given permission bits. Returns the reason when it could not, empty on
// success; the old file and the folder are then left as they were.
QString ReplaceFile(const QString& path, const QByteArray& bytes, unsigned mode);

} // namespace numora
