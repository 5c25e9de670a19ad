#pragma once

#include "state/LogAnalytics.h"
#include "widgets/Palette.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class PillButton;
class ToneLabel;

// The rows of the statistics panel. Each is made once and given new figures
// at every redraw, so a busy log never makes or destroys widgets.
namespace LogStatsRows {

// The colour of a unified-log level: debug grey, default secondary, info
// blue, error orange, fault red.
QColor levelColor(OsLogLevel level, const QWidget *widget);

} // namespace LogStatsRows

// One figure of the overview: the value large in the cell's colour, its
// label small below, on the colour at low opacity.
class OverviewCell : public QWidget
{
    Q_OBJECT
public:
    using ColorOf = std::function<QColor(const QWidget *)>;
    OverviewCell(const QString &label, ColorOf color, QWidget *parent = nullptr);
    void setValue(const QString &value);
    QString value() const { return m_value; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QString m_value;
    ColorOf m_color;
};

// A level's code, a bar as long as its share, its count and its percentage.
class LevelRow : public QWidget
{
    Q_OBJECT
public:
    explicit LevelRow(QWidget *parent = nullptr);
    void setFigures(OsLogLevel level, qint64 count, double share);
    OsLogLevel level() const { return m_level; }
    // The bar's width for a row of this width.
    qreal barWidth() const;
    QSize sizeHint() const override { return {200, 14}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF barArea() const;
    OsLogLevel m_level = OsLogLevel::info;
    qint64 m_count = 0;
    double m_share = 0;
};

// A subsystem with its mute button, count and share.
class SubsystemRow : public QWidget
{
    Q_OBJECT
public:
    explicit SubsystemRow(QWidget *parent = nullptr);
    void setFigures(const QString &name, qint64 count, double share, bool silenced);
    QString name() const { return m_name; }
    PillButton *muteButton() const { return m_mute; }

Q_SIGNALS:
    void muteClicked(const QString &name);

private:
    QString m_name;
    PillButton *m_mute;
    ToneLabel *m_nameLabel;
    ToneLabel *m_count;
    ToneLabel *m_share;
};

// One recurring message: its rank, the sample on up to two lines, where it
// came from, and how often it came. A click picks or unpicks the group.
class MessageRow : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MessageRow(QWidget *parent = nullptr);
    void setFigures(int rank, const LogAnalytics::FingerprintEntry &entry, bool selected);
    QString fingerprint() const { return m_entry.id; }
    bool isPicked() const { return m_selected; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString location() const;
    QStringList sampleLines(int width) const;
    int textWidth(int width) const;

    int m_rank = 0;
    LogAnalytics::FingerprintEntry m_entry;
    bool m_selected = false;
};
