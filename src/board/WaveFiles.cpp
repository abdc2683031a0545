/*
 * Moves sound files one by one, by a plain rename or, where that fails, by a copy under a
 * temporary name.
 */
#include "board/WaveFiles.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace numora {

// programFolder must end in a slash, because names are appended as they are: "/opt/b" would give
// "/opt/bwav/".
void MoveWaveFiles(const QString& programFolder) {
    const QDir folder(programFolder);
    const QString target = programFolder + QStringLiteral("wav/");
    if (!QDir(target).exists())
        return;
    const QStringList waves = folder.entryList(
        {QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
        QDir::NoSort);
    for (const QString& name : waves) {
        const QString from = programFolder + name;
        const QString to = target + name;
        // rename() replaces an existing target in one step; across file
        // systems copy and remove instead.
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) ==
            0)
            continue;
        // QFile::copy() refuses to overwrite, so a leftover ".part" would block it.
        QFile::remove(to + QStringLiteral(".part"));
        // The source goes only once the complete copy has its final name.
        if (QFile::copy(from, to + QStringLiteral(".part")) &&
            std::rename(QFile::encodeName(to + QStringLiteral(".part")).constData(),
                        QFile::encodeName(to).constData()) == 0)
            QFile::remove(from);
        else
            QFile::remove(to + QStringLiteral(".part"));
    }
}

} // namespace numora
