#pragma once

#include "state/LogAnalytics.h"

#include <QList>
#include <QRectF>
#include <QWidget>

#include <optional>

// The line rate of the last minutes as bars: one column per 10-second bucket
// that exists, the columns sharing the width equally. Each column holds the
// bucket's total and, inside it from the bottom, its errors (errors are part
// of the total). Heights scale to the largest total; every bar is at least
// one pixel high. No axes or labels.
class RateChart : public QWidget
{
    Q_OBJECT
public:
    static constexpr int chartHeight = 44;
    static constexpr int verticalPadding = 2;
    static constexpr int barArea = chartHeight - 2 * verticalPadding; // the largest bar
    static constexpr int columnSpacing = 1;

    struct Bar {
        QRectF total;
        std::optional<QRectF> errors;
    };

    // The bars for a chart of `width` pixels.
    static QList<Bar> bars(const QList<LogAnalytics::RateBucket> &buckets, qreal width);

    explicit RateChart(QWidget *parent = nullptr);

    void setBuckets(const QList<LogAnalytics::RateBucket> &buckets);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<LogAnalytics::RateBucket> m_buckets;
};
