/*
 * Builds the metrics text by appending to one buffer in call order, so the samples of a family
 * have to follow its family() call before the next one starts. Histogram keeps a separate count
 * per bucket while values are observed and adds them up only in writeTo(), which passes them on
 * through sample(). As writeTo() writes no header lines, family() with the same name has to come
 * first.
 */
#include "platform/service/PrometheusText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace numora {

namespace {

const char* typeName(PrometheusText::Type type) {
    switch (type) {
    case PrometheusText::Type::Counter:
        return "counter";
    case PrometheusText::Type::Gauge:
        return "gauge";
    case PrometheusText::Type::Histogram:
        return "histogram";
    }
    return "untyped";
}

// HELP texts escape the backslash and the line feed; label values also the
// double quote.
QByteArray escaped(const QByteArray& text, bool quote) {
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        // One pass over the input, so a backslash added here is not escaped a second time.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && quote)
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

} // namespace

QByteArray PrometheusText::number(double value) {
    // to_chars would spell these values "nan" and "inf".
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308.
    // to_chars adds no terminating zero, so the length comes from end.ptr.
    char buffer[32];
    const std::to_chars_result end = std::to_chars(std::begin(buffer), std::end(buffer), value);
    return QByteArray(buffer, end.ptr - buffer);
}

void PrometheusText::family(const char* name, const char* help, Type type) {
    FText += "# HELP ";
    FText += name;
    FText += ' ';
    FText += escaped(QByteArray(help), false);
    FText += "\n# TYPE ";
    FText += name;
    FText += ' ';
    FText += typeName(type);
    FText += '\n';
}

void PrometheusText::sample(const char* name, double value, const MetricLabels& labels) {
    FText += name;
    if (!labels.empty()) {
        FText += '{';
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (i > 0)
                FText += ',';
            FText += labels[i].first;
            FText += "=\"";
            FText += escaped(labels[i].second.toUtf8(), true);
            FText += '"';
        }
        FText += '}';
    }
    FText += ' ';
    FText += number(value);
    FText += '\n';
}

Histogram::Histogram(std::vector<double> upperBounds)
    : FBounds(std::move(upperBounds)), FCounts(FBounds.size() + 1, 0) {}

void Histogram::observe(double value) {
    // Finds the first bound not below the value, so a value equal to a bound belongs to that
    // bound's bucket. With bounds 1 and 5, observing 5 gives index 1, and 5.1 gives index 2, the
    // extra slot.
    const auto bucket = std::lower_bound(FBounds.begin(), FBounds.end(), value) - FBounds.begin();
    ++FCounts[static_cast<std::size_t>(bucket)];
    FSum += value;
}

void Histogram::writeTo(PrometheusText& text, const char* name) const {
    const QByteArray base(name);
    const QByteArray bucketName = base + "_bucket";
    quint64 cumulative = 0;
    for (std::size_t i = 0; i < FCounts.size(); ++i) {
        // Counts of 2, 0 and 3 are written as 2, 2 and 5; the last total is also the "_count"
        // sample.
        cumulative += FCounts[i];
        const QByteArray bound =
            i < FBounds.size() ? PrometheusText::number(FBounds[i]) : QByteArrayLiteral("+Inf");
        text.sample(bucketName.constData(), static_cast<double>(cumulative),
                    {{QByteArrayLiteral("le"), QString::fromLatin1(bound)}});
    }
    text.sample(QByteArray(base + "_sum").constData(), FSum);
    text.sample(QByteArray(base + "_count").constData(), static_cast<double>(cumulative));
}

} // namespace numora
