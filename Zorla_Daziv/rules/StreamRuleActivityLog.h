#pragma once

#include "rules/RuleClock.h"
#include "rules/StreamRuleActivity.h"

#include <QList>
#include <QObject>

// The engine's published list of its last 200 steps, oldest first. Every
// append also prints the entry's console line. Main thread only.
class StreamRuleActivityLog : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype capacity = 200;

    explicit StreamRuleActivityLog(RuleClock clock, QObject *parent = nullptr);

    const QList<StreamRuleActivity> &entries() const { return m_entries; }

    void append(StreamRuleActivity::Kind kind, const std::optional<QString> &ruleName,
                const std::optional<QString> &serviceName, const QString &detail);
    // The sandbox's clear control.
    void clear();

    // "[StreamRules] <text>" on standard output.
    void console(const QString &text);

    // While one lives, console lines are collected and written together when
    // the outermost one ends: one event's many lines cost one write.
    class Batch
    {
    public:
        explicit Batch(StreamRuleActivityLog &log) : m_log(log) { ++m_log.m_batchDepth; }
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        StreamRuleActivityLog &m_log;
    };

Q_SIGNALS:
    void activityChanged();

private:
    RuleClock m_clock;
    QList<StreamRuleActivity> m_entries;
    int m_batchDepth = 0;
    QStringList m_pending;
};
