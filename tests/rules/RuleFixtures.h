#pragma once

#include "l10n/TextLookup.h"
#include "rules/RuleActionServices.h"
#include "rules/RuleClock.h"
#include "rules/StreamRuleActivity.h"
#include "rules/StreamRuleEngine.h"
#include "state/DazivState.h"
#include "state/ServiceConfig.h"
#include "state/StreamRule.h"

#include <QList>
#include <QStringList>
#include <QTimer>

// Small builders and a hand-moved clock for the rule engine tests.
namespace RuleFixtures {

struct ManualClock {
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    RuleClock clock()
    {
        return [this] { return now; };
    }
    void advance(double seconds) { now = now.addMSecs(qint64(seconds * 1000.0)); }
};

inline ServiceConfig service(const QString &name, qint64 port = 3000, ServiceType type = ServiceType::local)
{
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.port = port;
    config.type = type;
    config.workingDirectory = QStringLiteral("~/src/") + name;
    return config;
}

inline StreamAction action(StreamAction::ActionType type, StreamAction::ActionConfig config = {})
{
    return StreamAction{QUuid::createUuid(), type, std::move(config)};
}

inline StreamRule rule(StreamTrigger::TriggerType type, const QString &pattern, QList<StreamAction> actions = {},
                       qint64 cooldownSeconds = 0, qint64 maxPerHour = 1000)
{
    StreamRule r;
    r.id = QUuid::createUuid();
    r.name = QStringLiteral("rule-") + pattern;
    r.trigger = StreamTrigger{type, pattern};
    r.actions = std::move(actions);
    r.cooldownSeconds = cooldownSeconds;
    r.maxExecutionsPerHour = maxPerHour;
    return r;
}

// Records what the actions asked for. Restart, stop and kill-port are only
// recorded here; the real ones are tested against real processes. The asks
// of the services are the test's to set (`asked`); a restart or stop
// recorded counts as one.
class RecordingActionServices : public RuleActionServices
{
public:
    QList<QUuid> restarted, stopped;
    Asks asked;
    QList<quint16> killedPorts;
    bool listenerSpared = false; // the port's holder is left alone
    QList<QPair<QString, QString>> notifications; // service name, body
    QList<CommandLaunch> launches;
    QList<QUrl> openedUrls;
    QStringList clipboard;
    QStringList soundsRequested;
    QStringList knownSounds{QStringLiteral("Glass"), QStringLiteral("Basso")};
    std::optional<QString> launchError;

    Asks asks(const QUuid &) const override { return asked; }
    bool restartService(const QUuid &id, quint64 count) override { return ask(&restarted, id, count, false); }
    bool stopService(const QUuid &id, quint64 count) override { return ask(&stopped, id, count, true); }
    void killPort(const QUuid &, quint16 port, std::function<void()> whenListenerSpared) override
    {
        killedPorts.append(port);
        // Told later, as a kill off the main thread tells it.
        if (listenerSpared)
            QTimer::singleShot(0, std::move(whenListenerSpared));
    }
    void notifyDiagnosis(const QString &name, const QString &body) override { notifications.append({name, body}); }
    std::optional<QString> launchCommand(const CommandLaunch &launch) override
    {
        launches.append(launch);
        return launchError;
    }
    void openUrl(const QUrl &url) override { openedUrls.append(url); }
    void copyToClipboard(const QString &text) override { clipboard.append(text); }
    bool playSound(const QString &name) override
    {
        soundsRequested.append(name);
        return knownSounds.contains(name);
    }

private:
    bool ask(QList<QUuid> *recorded, const QUuid &id, quint64 count, bool stop)
    {
        if (count != asked.count)
            return false;
        recorded->append(id);
        asked = {asked.count + 1, stop};
        return true;
    }
};

// The kinds of a list of entries, for compact comparisons.
inline QList<StreamRuleActivity::Kind> kinds(const QList<StreamRuleActivity> &entries)
{
    QList<StreamRuleActivity::Kind> list;
    for (const StreamRuleActivity &entry : entries)
        list.append(entry.kind);
    return list;
}

// An engine on its own store with one local service "api" on port 3000.
struct EngineFixture {
    ManualClock clock;
    DazivState state;
    RecordingActionServices services;
    StreamRuleEngine engine{&state, &services, clock.clock()};
    ServiceConfig api = service(QStringLiteral("api"), 3000);

    EngineFixture()
    {
        state.config().loadServices({api});
        engine.setDelayTiming({std::chrono::milliseconds(10), std::chrono::milliseconds(1000)});
    }
    void setRules(const QList<StreamRule> &rules) { state.config().streamRules().assign(rules); }
    // The entries appended since `mark` (an earlier activity().size()).
    QList<StreamRuleActivity> since(qsizetype mark) const { return engine.activity().mid(mark); }
    qsizetype mark() const { return engine.activity().size(); }
    const StreamRuleActivity &last() const { return engine.activity().constLast(); }
};

inline QString text(const char *key, const QList<QVariant> &args = {})
{
    return localized(QString::fromLatin1(key), args);
}

inline QVariant integer(qint64 value)
{
    return QVariant::fromValue<qint64>(value);
}

} // namespace RuleFixtures
