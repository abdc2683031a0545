#pragma once

#include <QString>

namespace numora {

// The second number b of the file version a.b.c.d embedded in the named
// program file, as decimal text (0 to 65535); empty when the file is missing
// or carries no version. The file is read, never run.
QString GetFileVersionNumber(const QString& FileName);

} // namespace numora
