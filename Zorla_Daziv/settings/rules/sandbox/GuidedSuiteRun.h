#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>

class DazivNotificationService;
class StreamRuleEngine;

// One run of the sandbox's guided suite: nine paced synthetic events for one
// service (a test notification, log lines of several kinds, a burst, a
// failed health check, an exit and a forced absence). It belongs to the
// engine, not to the sheet that started it, so closing the sheet does not
// end it; it deletes itself when its last step is done. The dry-run flag is
// read anew before every engine call.
class GuidedSuiteRun : public QObject
{
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds step{800};
        std::chrono::milliseconds last{600};
    };

    // Starts at once; `engine` outlives the run and owns it. `notifications`
    // (may be null) posts the test notification.
    static GuidedSuiteRun *start(StreamRuleEngine *engine, const QUuid &serviceId, std::function<bool()> readDryRun,
                                 Timing timing, DazivNotificationService *notifications);

    // The progress key of each step, in order.
    static const QStringList &stepKeys();

Q_SIGNALS:
    // The localised text of the step under way.
    void progress(const QString &text);
    // Before (true) and after (false) a step hands its event to the engine.
    void sending(bool sending);
    void finished();

private:
    GuidedSuiteRun(StreamRuleEngine *engine, const QUuid &serviceId, std::function<bool()> readDryRun, Timing timing,
                   DazivNotificationService *notifications);
    void runStep();

    StreamRuleEngine *m_engine;
    QUuid m_serviceId;
    std::function<bool()> m_readDryRun;
    Timing m_timing;
    QPointer<DazivNotificationService> m_notifications;
    int m_step = 0;
    QTimer m_pause;
};
