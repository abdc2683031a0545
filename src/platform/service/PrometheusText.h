#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace numora {

// Labels of one sample, by name; names are plain ASCII identifiers.
using MetricLabels = std::vector<std::pair<QByteArray, QString>>;

// Metrics in Prometheus' text exposition format, as the node exporter's
// textfile collector reads them: every family with its HELP and TYPE lines,
// then its samples, without timestamps (the collector refuses those).
class PrometheusText {
public:
    enum class Type { Counter, Gauge, Histogram };

    void family(const char* name, const char* help, Type type);
    void sample(const char* name, double value, const MetricLabels& labels = {});
    const QByteArray& text() const { return FText; }

    // A value as the format writes it: the shortest text that reads back as
    // the same double; "+Inf", "-Inf" and "NaN" for the special values.
    static QByteArray number(double value);

private:
    QByteArray FText;
};

// Observations counted into buckets by their upper bounds, written as the
// samples of a histogram family (cumulative buckets, sum and count).
class Histogram {
public:
    // The bounds in ascending order; a last bucket "+Inf" is always added.
    explicit Histogram(std::vector<double> upperBounds);

    void observe(double value);
    void writeTo(PrometheusText& text, const char* name) const;

private:
    std::vector<double> FBounds;
    std::vector<quint64> FCounts; // per bucket, the last one for "+Inf"
    double FSum = 0;
};

} // namespace numora
