/*
 * Converts between Unicode strings and code page bytes, with both directions going through
 * convert(), which feeds iconv piece by piece and replaces what it rejects. The code page name is
 * settled at the first use of codePage() and shared by all conversions, so NUMORA_CODEPAGE has to
 * be set before that.
 */
#include "platform/text/AnsiCodec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace numora {

namespace {

// One conversion through iconv. Characters the target cannot hold become '?'
// (towards the code page) or U+FFFD (towards Unicode), as the Windows
// conversion functions do with their default characters.
QByteArray convert(const char* to, const char* from, const QByteArray& input,
                   const QByteArray& replacement, int unitSize) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray output;
    output.reserve(input.size() * 2 + 8);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char buffer[1024];
    // Each round fills the buffer at most once. When it is full (E2BIG), iconv has already moved
    // in and inLeft past the converted part, so the next round carries on from there.
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        output.append(buffer, static_cast<qsizetype>(out - buffer));
        if (rc == static_cast<size_t>(-1) && errno == EINVAL)
            break; // an incomplete character at the end (a value cut short) is dropped
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // EILSEQ: skip one input unit and mark it.
            output.append(replacement);
            const size_t skip = std::min<size_t>(inLeft, static_cast<size_t>(unitSize));
            in += skip;
            inLeft -= skip;
        }
    }
    iconv_close(cd);
    return output;
}

} // namespace

QString AnsiCodec::codePage() {
    static const QString page = [] {
        const QByteArray env = qgetenv("NUMORA_CODEPAGE");
        return env.isEmpty() ? QStringLiteral("CP949") : QString::fromLatin1(env);
    }();
    return page;
}

bool AnsiCodec::codePageUsable() {
    const QByteArray page = codePage().toLatin1();
    for (const auto& [to, from] :
         {std::pair{page.constData(), "UTF-16LE"}, std::pair{"UTF-16LE", page.constData()}}) {
        const iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1))
            return false;
        iconv_close(cd);
    }
    const QString sample = QStringLiteral("[DID]\r\nTITLE_MAIN=Order 0123;\"'");
    // Opening both ways is not enough: UTF-16 as the code page would pass that, but it stores each
    // ASCII letter in two bytes and fails this comparison.
    const QByteArray bytes = fromUnicode(sample);
    return bytes == sample.toLatin1() && toUnicode(bytes) == sample;
}

QByteArray AnsiCodec::fromUnicode(const QString& text) {
    if (text.isEmpty())
        return {};
    // Sizes here are in bytes, two for each UTF-16 unit. Naming the byte order as "UTF-16LE" also
    // keeps iconv from adding a byte order mark.
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return convert(codePage().toLatin1().constData(), "UTF-16LE", utf16, "?", 2);
}

QString AnsiCodec::toUnicode(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    // The replacement is U+FFFD with its low byte first, matching UTF-16LE.
    const QByteArray utf16 =
        convert("UTF-16LE", codePage().toLatin1().constData(), bytes, "\xFD\xFF", 1);
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

} // namespace numora
