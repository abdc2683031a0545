#include "update/FileVersionNumber.h"

#include "update/ElfVersionNote.h"

#include <QFile>

namespace numora {

QString GetFileVersionNumber(const QString& FileName) {
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return {};
    // Mapped rather than read: only the pages with the headers and the note
    // are touched, however large the program file is.
    const uchar* mapped = file.map(0, file.size());
    if (!mapped)
        return {};
    const auto version = ReadVersionNote(std::string_view(reinterpret_cast<const char*>(mapped),
                                                          static_cast<std::size_t>(file.size())));
    file.unmap(const_cast<uchar*>(mapped));
    if (!version)
        return {};
    // The version numbers of the update server are 16-bit.
    return QString::number(version->minor & 0xFFFFu);
}

} // namespace numora
