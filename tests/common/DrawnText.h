#pragma once

#include <QGuiApplication>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <QWidget>

#include <algorithm>

// A paint device that keeps the texts drawn on it and where each run of text
// landed, as a reader sees them: what a painting or a widget really drew, its
// runs placed after the bidirectional reordering (a right-to-left paragraph
// splits "[14/Dec/2026]" into runs that land in another order).
class DrawnText : public QPaintDevice
{
public:
    struct Run {
        QString text; // in logical order within the run
        QRectF box;   // in device pixels
    };

    explicit DrawnText(QSize size)
        : m_size(size)
    {
    }
    ~DrawnText() override = default;

    // What `widget` draws of itself and its children, begun as on screen:
    // a widget's painter starts in the application's direction.
    static QList<Run> of(QWidget *widget)
    {
        DrawnText device(widget->size());
        QPainter painter(&device);
        painter.setLayoutDirection(QGuiApplication::layoutDirection());
        widget->render(&painter);
        painter.end();
        return device.runs();
    }

    // All `widget` draws taken as one: its runs' texts joined in the order
    // they were drawn, and the box around them all.
    static Run whole(QWidget *widget)
    {
        Run all;
        for (const Run &run : of(widget)) {
            all.text += run.text;
            all.box = all.box.united(run.box);
        }
        return all;
    }

    QPaintEngine *paintEngine() const override { return &m_engine; }
    QList<Run> runs() const { return m_engine.runs; }

    // The runs as they read from left to right, joined: a text drawn left to
    // right comes out as it was written.
    static QString leftToRight(QList<Run> runs)
    {
        std::stable_sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.box.left() < b.box.left(); });
        QString joined;
        for (const Run &run : std::as_const(runs))
            joined += run.text;
        return joined;
    }

    // The box around the runs that make up `text` (runs whose text is part
    // of it), empty when none is.
    static QRectF boxOf(const QList<Run> &runs, const QString &text)
    {
        QRectF box;
        for (const Run &run : runs) {
            if (!run.text.trimmed().isEmpty() && text.contains(run.text))
                box = box.united(run.box);
        }
        return box;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {
        }
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
        }
        void drawTextItem(const QPointF &at, const QTextItem &item) override
        {
            const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            runs.append({item.text(), m_transform.mapRect(box)});
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}

        QList<Run> runs;

    private:
        QTransform m_transform;
    };

    QSize m_size;
    mutable Engine m_engine;
};
