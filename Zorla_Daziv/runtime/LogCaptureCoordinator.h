#pragma once

#include "runtime/OutputLines.h"
#include "state/LogEntry.h"
#include "state/PreparedRuleLines.h"
#include "state/ServiceStatus.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QObject>
#include <QUuid>

#include <functional>

class DazivState;
class LogStreamService;

// What the shell does at launch with the log files services name: the last
// 30 lines become entries (spaced 1 s apart, the newest 2 s before now) and
// then a live tail follows the file, locally or over SSH. Live lines become
// entries and are handed on through liveLines (for the rule engine), the
// lines of one read of a local file together, with one time; back-filled
// lines and the remote tail's status texts ("[ssh] …", warn) are stored only.
// A local file's lines are made into entries, counted in the statistics and
// prepared for the rules on their way from the thread that read them, as a started
// service's output is (OutputLines::forStore): here they are only stored
// and handed on.
// A local file is read back only up to where its tail begins, so no line is
// both back-filled and delivered live. From launch on, a service added, or
// whose log file (or host) is edited, is captured the same way at once, and
// one removed or without a log file any more is no longer followed.
//
// A local log file that is the service's own kept output (keptOutputPath)
// is not followed: its lines already come, and go to the rules, as the
// service's output. At launch it is read back like any other log file.
// Main thread.
class LogCaptureCoordinator : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype backfillLines = 30;

    // Where a started local service's output is kept.
    using KeptOutputPath = std::function<QString(const QUuid &serviceId)>;

    LogCaptureCoordinator(DazivState *state, LogStreamService *logs, QObject *parent = nullptr,
                          std::function<QDateTime()> now = {}, KeptOutputPath keptOutputPath = {});

    // What the lines' next taker (the rule engine) works out of a local
    // file's lines ahead, off this thread: handed on with them
    // (liveLines). For the files followed from now on.
    void setLinePreparation(RuleLinePreparation prepare) { m_prepareForRules = std::move(prepare); }

    // Once, at launch: every service with a non-empty log path, in list order.
    void startLogCapture();
    // At termination: every tail ends and edits are no longer followed.
    void stopLogCapture();

    void handleLogLine(const QString &line, const QUuid &serviceId);
    void handleLogLines(const QStringList &lines, const QUuid &serviceId);
    void handleRemoteTailStatus(const QString &status, const QUuid &serviceId);

Q_SIGNALS:
    // `prepared`: what the preparation made of them where they were read
    // (empty without one, or for a remote tail's line).
    void liveLines(const QStringList &lines, const QUuid &serviceId, const PreparedRuleLines &prepared);

private:
    // What a capture is made from; empty: nothing to follow.
    static QStringList captureKey(const ServiceConfig &config);
    // After services came, went or moved: every service.
    void followServices();
    // After one service changed (mostly its run state): that one alone.
    void followService(const ServiceConfig &config);
    void capture(const ServiceConfig &config);
    bool isKeptOutput(const ServiceConfig &config) const;
    void captureRemoteLog(const ServiceStatus &service);
    void backfill(const QUuid &serviceId, const QStringList &lines);
    // A read of a local file, with what was made of it where it was read.
    void takeLines(const QStringList &lines, const QUuid &serviceId, PreparedLines *made);
    void append(const QUuid &serviceId, const QString &message, LogLevel level, const QDateTime &at);

    DazivState *m_state;
    QList<LogEntry> m_batch; // room reused from one read to the next
    LogStreamService *m_logs;
    std::function<QDateTime()> m_now;
    KeptOutputPath m_keptOutputPath;
    bool m_capturing = false;
    bool m_launching = false;
    QHash<QUuid, QStringList> m_followed;
    RuleLinePreparation m_prepareForRules;
};
