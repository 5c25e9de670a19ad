/*
 * Turns rate buckets into bar rectangles and paints them. bars() is a pure layout step that
 * paintEvent feeds with the buckets stored by setBuckets, so the geometry is recomputed from the
 * current width on every paint and a resize needs no extra call. setBuckets repaints only when the
 * new buckets differ from the stored ones.
 */
#include "popover/logs/RateChart.h"

#include "widgets/Palette.h"

#include <QPainter>
#include <QPainterPath>

QList<RateChart::Bar> RateChart::bars(const QList<LogAnalytics::RateBucket> &buckets, qreal width)
{
    QList<Bar> result;
    if (buckets.isEmpty())
        return result;
    qint64 largest = 0;
    for (const LogAnalytics::RateBucket &bucket : buckets)
        largest = std::max(largest, bucket.total);
    // A largest total below 1 (every bucket empty) divides by 1, so each bar drops to the
    // one-pixel floor instead of dividing by zero.
    const double scale = largest < 1 ? 1.0 : double(largest);
    const qreal count = qreal(buckets.size());
    // Columns share what is left after the gaps: 300 px over 30 buckets gives (300 − 29) / 30 ≈
    // 9.03 px each; a width too small for the gaps clamps to zero.
    const qreal columnWidth = std::max<qreal>(0, (width - columnSpacing * (count - 1)) / count);
    const qreal bottom = chartHeight - verticalPadding;
    // Scaled into the 40 px bar area: with a largest total of 200, a value of 50 gives 50 / 200 ×
    // 40 = 10 px.
    const auto barHeight = [scale](qint64 value) { return std::max(1.0, double(value) / scale * barArea); };
    result.reserve(buckets.size());
    for (qsizetype i = 0; i < buckets.size(); ++i) {
        const LogAnalytics::RateBucket &bucket = buckets.at(i);
        const qreal left = i * (columnWidth + columnSpacing);
        Bar bar;
        const qreal total = barHeight(bucket.total);
        bar.total = QRectF(left, bottom - total, columnWidth, total);
        // A bucket without errors gets no error rect, and paintEvent checks for that before
        // filling.
        if (bucket.errors >= 1) {
            const qreal errors = barHeight(bucket.errors);
            bar.errors = QRectF(left, bottom - errors, columnWidth, errors);
        }
        result.append(bar);
    }
    return result;
}

RateChart::RateChart(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(chartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RateChart::setBuckets(const QList<LogAnalytics::RateBucket> &buckets)
{
    if (buckets == m_buckets)
        return;
    m_buckets = buckets;
    update();
}

void RateChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor totalColor = Palette::blue().withAlpha(0.5).resolve(this);
    const QColor errorColor = Palette::red().withAlpha(0.7).resolve(this);
    const auto fill = [&painter](const QRectF &rect, const QColor &color) {
        QPainterPath path;
        path.addRoundedRect(rect, 1, 1);
        painter.fillPath(path, color);
    };
    for (const Bar &bar : bars(m_buckets, width())) {
        fill(bar.total, totalColor);
        if (bar.errors)
            fill(*bar.errors, errorColor);
    }
}
