#pragma once

#include <QString>

namespace numora {

// True when the program file at path is the one that the Debian package
// "numora" installed: dpkg's list of the package's files names it. apt then
// updates it, and a self-update would change a file of dpkg's behind its
// back; a copy of the program run from a folder of its own is not matched.
bool InstalledByPackage(const QString& programFile);

// Where dpkg lists the package's files; tests point it elsewhere, an empty
// path restores dpkg's own.
void SetPackageFileList(const QString& path);

// Empty when the self-update may take what the update server offers; else
// why not, said at start: the program was installed by its package and
// NUMORA_UPDATE_KEY is not set, unless NUMORA_UPDATE_UNSIGNED=yes accepts
// unsigned updates explicitly.
QString RefusedUnsignedUpdates();

} // namespace numora
