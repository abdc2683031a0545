#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace numora {

// A profile (ini) file with the rules of the Windows profile functions:
// "[section]" headers, "key=value" lines, names matched without regard to
// case, an existing key replaced in place, a new key added at the end of its
// section, a new section added at the end of the file, a missing file
// created. Lines are kept as bytes in the ANSI code page, so a write leaves
// every other line exactly as it was.
class ProfileFile {
public:
    static constexpr qsizetype MaxValueBytes = 2047;

    // The value of a key, cut to MaxValueBytes; nullopt when the key is
    // missing or the file cannot be read.
    static std::optional<QString> read(const QString& path, const QString& section,
                                       const QString& key);

    // Writes one key. The value is kept to its one line: control characters
    // become blanks, and it is cut to MaxValueBytes. The file is replaced
    // atomically (temporary file in the same folder, flushed, renamed) and
    // only after its whole content was written, so neither a crash nor a
    // full disk ever leaves it half written; the new file keeps the old
    // one's mode and owner. A file without its owner's write permission is
    // left alone. On failure the file is as it was, and error (when given)
    // gets the reason.
    static bool write(const QString& path, const QString& section, const QString& key,
                      const QString& value, QString* error = nullptr);
};

} // namespace numora
