#pragma once

#include "state/LogEntry.h"
#include "state/ServiceStatus.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class SelectableText;
class ToneLabel;

// The detail page's card: grey at 8 % in a rounded rectangle of radius 8,
// 10 pixels of padding, content on the leading edge.
class DetailCard : public QWidget
{
    Q_OBJECT
public:
    explicit DetailCard(int spacing, QWidget *parent = nullptr);
    QVBoxLayout *column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_column;
};

// The last health check of a service: the address it probes, result and
// latency, how long ago it ran, the interval and the run of failures; a
// waiting text before the first result.
class HealthCheckSection : public DetailCard
{
    Q_OBJECT
public:
    explicit HealthCheckSection(QWidget *parent = nullptr);

    void setStatus(const ServiceStatus &status, const QDateTime &now);
    // The texts shown below the address, top to bottom, for tests.
    QStringList shownTexts() const;
    QString addressText() const;

private:
    ToneLabel *m_address;
    QWidget *m_result;
    QWidget *m_dot;
    ToneLabel *m_outcome;
    ToneLabel *m_latency;
    ToneLabel *m_last;
    ToneLabel *m_interval;
    ToneLabel *m_failures;
    ToneLabel *m_waiting;
};

// The last five log lines of a service, oldest first.
class LogPreviewSection : public DetailCard
{
    Q_OBJECT
public:
    explicit LogPreviewSection(QWidget *parent = nullptr);

    // Picks the service's last five from the whole list.
    static QList<LogEntry> lastLines(const QList<LogEntry> &entries, const QUuid &serviceId, qsizetype count = 5);
    void setEntries(const QList<LogEntry> &entries);
    QList<LogEntry> shown() const { return m_shown; }
    QStringList shownTexts() const;

private:
    QList<LogEntry> m_shown;
    ToneLabel *m_none;
    QWidget *m_lines;
    QVBoxLayout *m_linesLayout;
};
