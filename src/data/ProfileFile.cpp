#include "data/ProfileFile.h"

#include "platform/files/FileReplacement.h"
#include "platform/text/AnsiCodec.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace numora {

namespace {

QByteArray trimmed(const QByteArray& bytes) {
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && (bytes[begin] == ' ' || bytes[begin] == '\t'))
        ++begin;
    while (end > begin && (bytes[end - 1] == ' ' || bytes[end - 1] == '\t'))
        --end;
    return bytes.mid(begin, end - begin);
}

bool sameName(const QByteArray& stored, const QString& wanted) {
    return AnsiCodec::toUnicode(stored).compare(wanted.trimmed(), Qt::CaseInsensitive) == 0;
}

// The name of a section header line, or nullopt for any other line.
std::optional<QByteArray> sectionName(const QByteArray& line) {
    const QByteArray t = trimmed(line);
    if (!t.startsWith('['))
        return std::nullopt;
    const qsizetype close = t.lastIndexOf(']');
    return trimmed(close > 0 ? t.mid(1, close - 1) : t.mid(1));
}

// The key of a "key=value" line, or nullopt.
std::optional<QByteArray> keyName(const QByteArray& line) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    const QByteArray key = trimmed(line.left(eq));
    if (key.startsWith(';'))
        return std::nullopt;
    return key;
}

struct Lines {
    QList<QByteArray> lines;
    bool exists = false;
};

std::optional<Lines> load(const QString& path) {
    Lines result;
    QFile file(path);
    if (!file.exists())
        return result;
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    result.exists = true;
    const QByteArray all = file.readAll();
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = start;
        while (end < all.size() && all[end] != '\r' && all[end] != '\n')
            ++end;
        result.lines.append(all.mid(start, end - start));
        if (end < all.size() && all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return result;
}

// Index range [first, last) of the lines of a section's body; nullopt when absent.
std::optional<std::pair<qsizetype, qsizetype>> findSection(const QList<QByteArray>& lines,
                                                           const QString& section) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i]);
        if (!name || !sameName(*name, section))
            continue;
        qsizetype end = i + 1;
        while (end < lines.size() && !sectionName(lines[end]))
            ++end;
        return std::make_pair(i + 1, end);
    }
    return std::nullopt;
}

// A value as it may stand on its one line: a line break or another control
// character in it would start a line of its own, which a reader takes for a
// key or a section, so each becomes a blank. Cut at a character boundary to
// what a reader can take back.
QByteArray lineValue(const QString& value) {
    QString text = value;
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            c = u' ';
    }
    QByteArray bytes = AnsiCodec::fromUnicode(text);
    if (bytes.size() <= ProfileFile::MaxValueBytes)
        return bytes;
    // The longest prefix whose bytes fit; every character takes one byte or more.
    qsizetype fits = 0;
    qsizetype tooLong = std::min(text.size(), ProfileFile::MaxValueBytes + 1);
    while (tooLong - fits > 1) {
        const qsizetype middle = fits + (tooLong - fits) / 2;
        if (AnsiCodec::fromUnicode(text.left(middle)).size() <= ProfileFile::MaxValueBytes)
            fits = middle;
        else
            tooLong = middle;
    }
    if (fits > 0 && text.at(fits - 1).isHighSurrogate())
        --fits;
    return AnsiCodec::fromUnicode(text.left(fits));
}

// A file kept elsewhere behind a symbolic link is replaced where it is,
// and the link stays.
QString linkTarget(const QString& path) {
    QFileInfo file(path);
    for (int depth = 0; depth < 32 && file.isSymLink(); ++depth)
        file.setFile(file.symLinkTarget());
    return file.isSymLink() ? path : file.filePath();
}

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

std::optional<QString> ProfileFile::read(const QString& path, const QString& section,
                                         const QString& key) {
    const auto file = load(path);
    if (!file)
        return std::nullopt;
    const auto body = findSection(file->lines, section);
    if (!body)
        return std::nullopt;
    for (qsizetype i = body->first; i < body->second; ++i) {
        const QByteArray& line = file->lines[i];
        const auto name = keyName(line);
        if (!name || !sameName(*name, key))
            continue;
        QByteArray value = trimmed(line.mid(line.indexOf('=') + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return AnsiCodec::toUnicode(value.left(MaxValueBytes));
    }
    return std::nullopt;
}

bool ProfileFile::write(const QString& path, const QString& section, const QString& key,
                        const QString& value, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    auto file = load(path);
    if (!file)
        return fail(QStringLiteral("Cannot read %1").arg(path));
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    if (file->exists) {
        if (::stat(name.constData(), &before) != 0)
            return fail(systemError(errno));
        // A file without its owner's write permission was made read-only on
        // purpose; root could write it all the same, and must not.
        if ((before.st_mode & S_IWUSR) == 0 || ::access(name.constData(), W_OK) != 0)
            return fail(QStringLiteral("%1 is read-only").arg(path));
    }
    QList<QByteArray>& lines = file->lines;
    const QByteArray entry = AnsiCodec::fromUnicode(key) + '=' + lineValue(value);

    if (const auto body = findSection(lines, section)) {
        qsizetype insertAt = body->first;
        bool replaced = false;
        for (qsizetype i = body->first; i < body->second; ++i) {
            const auto found = keyName(lines[i]);
            if (found && sameName(*found, key)) {
                lines[i] = entry;
                replaced = true;
                break;
            }
            if (!trimmed(lines[i]).isEmpty())
                insertAt = i + 1;
        }
        if (!replaced)
            lines.insert(insertAt, entry);
    } else {
        lines.append('[' + AnsiCodec::fromUnicode(section) + ']');
        lines.append(entry);
    }

    QByteArray content;
    for (const QByteArray& line : lines)
        content += line + "\r\n";

    // A full disk or a crash while writing leaves the old file as it was.
    FileReplacement out(linkTarget(path));
    if (!out.isOpen())
        return fail(out.errorString());
    // The new file takes the place of the old one with its mode and owner.
    if (file->exists &&
        (::fchmod(out.handle(), before.st_mode & 07777) != 0 ||
         (::geteuid() == 0 && ::fchown(out.handle(), before.st_uid, before.st_gid) != 0)))
        return fail(systemError(errno));
    if (!out.write(content) || !out.commit())
        return fail(out.errorString());
    return true;
}

} // namespace numora
