#include "DesktopProgram.h"
#include "ReaderSteps.h"
#include "common/TestMain.h"
#include "l10n/LocalizationTable.h"
#include "l10n/ReadingDirection.h"
#include "settings/SettingsPanes.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <memory>

#include <csignal>

using namespace ReaderSteps;

// Not a test: pictures of the program's main views, to be looked at. The
// program runs on its own display with a tray, in the language and theme
// given by ZORLA_SHOOT_LANGUAGE ("de") and ZORLA_SHOOT_THEME ("light" or
// "dark"), with a service that writes lines a default stream rule matches
// and one whose health check fails; each view goes to ZORLA_SHOOT_DIR as
// <language>-<theme>-<view>.png. The quit question is asked while one
// service runs, and cancelled. The settings window is shown at its minimum
// size, the rule sandbox at its own size, also after its guided test suite.
// scripts/shoot-languages.sh
// runs it for many languages at once.
class TestShootLanguages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shoot();

private:
    QString text(const QString &key, const QList<QVariant> &args = {}) const;
    bool save(const QString &view, const QRect &box);
    QRect windowOf(const std::function<bool(const QRect &)> &which) const;

    QString m_language;
    QString m_theme;
    QDir m_out;
    std::shared_ptr<const LocalizationTable> m_table;
    std::unique_ptr<DesktopProgram> m_run;
};

void TestShootLanguages::initTestCase()
{
    const QString unavailable = DesktopProgram::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    m_language = qEnvironmentVariable("ZORLA_SHOOT_LANGUAGE", QStringLiteral("en"));
    m_theme = qEnvironmentVariable("ZORLA_SHOOT_THEME", QStringLiteral("light"));
    m_out.setPath(qEnvironmentVariable("ZORLA_SHOOT_DIR", QDir::currentPath()));
    QVERIFY(QDir().mkpath(m_out.path()));
    m_table = LocalizationTable::load(m_language);
    QVERIFY2(m_table, qPrintable(m_language));
}

QString TestShootLanguages::text(const QString &key, const QList<QVariant> &args) const
{
    QString result = m_table->text(key).value_or(LocalizationTable::english()->text(key).value_or(key));
    // The names looked for here take at most two plain values, set apart
    // from the sentence as the program sets them apart.
    const Qt::LayoutDirection sentence = m_table->numberLocale().textDirection();
    for (int i = 0; i < args.size(); ++i) {
        const QString value = ReadingDirection::setApart(args.at(i).toString(), sentence);
        result.replace(QStringLiteral("%%1$@").arg(i + 1), value);
        if (args.size() == 1)
            result.replace(QStringLiteral("%@"), value);
    }
    return result;
}

QRect TestShootLanguages::windowOf(const std::function<bool(const QRect &)> &which) const
{
    return m_run->find(which).second;
}

bool TestShootLanguages::save(const QString &view, const QRect &box)
{
    // Let the last change settle and paint.
    QTest::qWait(700);
    // A busy machine sometimes takes longer for the picture than its tool
    // is given: once more then.
    QImage screen;
    for (int attempt = 0; attempt < 3 && screen.isNull(); ++attempt)
        screen = m_run->desktop().grab(QStringLiteral("root"));
    const QString path = m_out.filePath(QStringLiteral("%1-%2-%3.png").arg(m_language, m_theme, view));
    return !screen.isNull() && screen.copy(box.isEmpty() ? screen.rect() : box).save(path);
}

void TestShootLanguages::shoot()
{
    m_run = std::make_unique<DesktopProgram>();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ZorlaDaziv");
    QVERIFY(QDir().mkpath(config));
    QFile settings(config + QStringLiteral("/settings.ini"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("[General]\nappLanguage=%1\nappearanceMode=%2\n").arg(m_language, m_theme).toUtf8());
    settings.close();
    // Requests, one slow (the default rule for slow responses matches it),
    // an error line, a warning, a build line and one in Japanese and
    // Chinese, again and again.
    QJsonObject web = webServiceRecord(
        QStringLiteral("timeout 600 sh -c 'while true; do echo \"GET /api/items 200 in 2345ms\"; "
                       "echo \"ERROR: database connection lost\"; echo \"warning: cache is cold\"; "
                       "echo \"info: compiled successfully\"; echo \"info: 接続を確認 / 连接正常 (12ms)\"; "
                       "sleep 1; done'"),
        39123);
    QJsonObject api = webServiceRecord(QStringLiteral("sleep 600"), 39124);
    api.insert(QStringLiteral("name"), QStringLiteral("api-gateway"));
    api.insert(QStringLiteral("order"), 1);
    // A server whose health address answers 404: every check fails.
    QJsonObject checks = webServiceRecord(QStringLiteral("exec python3 -m http.server 39125 --bind 127.0.0.1"), 39125);
    checks.insert(QStringLiteral("name"), QStringLiteral("checks"));
    checks.insert(QStringLiteral("order"), 2);
    checks.insert(QStringLiteral("healthCheckEnabled"), true);
    checks.insert(QStringLiteral("healthCheckURL"), QStringLiteral("http://127.0.0.1:39125/health"));
    checks.insert(QStringLiteral("healthCheckInterval"), 2);
    checks.insert(QStringLiteral("healthCheckFailThreshold"), 30);
    // A start that fails, after a line longer than the popover is wide.
    QJsonObject broken = webServiceRecord(
        QStringLiteral("echo 'loading /home/user/projects/shop/config/settings.production.yaml: the database "
                       "shop_production named there does not exist'; echo 'giving up'; exit 3"),
        39126);
    broken.insert(QStringLiteral("name"), QStringLiteral("broken"));
    broken.insert(QStringLiteral("order"), 4);
    // A worker whose shell the pictures end, leaving the rest of its group
    // running: failed, part of it still runs.
    QJsonObject worker = webServiceRecord(QStringLiteral("sleep 39128 & exec sleep 39127"), 39127);
    worker.insert(QStringLiteral("name"), QStringLiteral("worker"));
    worker.insert(QStringLiteral("order"), 1);
    api.insert(QStringLiteral("order"), 2);
    checks.insert(QStringLiteral("order"), 3);
    QVERIFY(m_run->writeServices(QJsonArray{web, worker, api, checks, broken}));
    // A process the program did not start holds api-gateway's port.
    QProcess holder;
    holder.setProgram(QStringLiteral("python3"));
    holder.setArguments({QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("39124"), QStringLiteral("--bind"),
                         QStringLiteral("127.0.0.1")});
    holder.setStandardOutputFile(QProcess::nullDevice());
    holder.setStandardErrorFile(QProcess::nullDevice());
    holder.start();
    QVERIFY(holder.waitForStarted());
    const auto endHolder = qScopeGuard([&holder] {
        holder.kill();
        holder.waitForFinished();
    });
    const QString failed = m_run->start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(m_run->openPopover());
    AtspiClient reader(m_run->session());
    const std::optional<Node> app = application(reader);
    QVERIFY(app);
    const auto popover = [this] {
        return windowOf([](const QRect &r) { return r.height() == 580 && r.width() >= 380; });
    };

    // The dashboard, once the service runs and has written a few lines.
    QVERIFY(await(reader, *app, button, QStringLiteral("web")));
    const auto actionOnWeb = [&](const char *labelKey) {
        return text(QStringLiteral("service.actionFor"), {text(QString::fromLatin1(labelKey)), QStringLiteral("web")});
    };
    if (!holdsWithin([&] { return reader.find(*app, button, actionOnWeb("service.stop")).has_value(); }, 5000)) {
        const std::optional<Node> start = await(reader, *app, button, actionOnWeb("service.start"));
        QVERIFY2(start, qPrintable(actionOnWeb("service.start")));
        QCOMPARE(reader.doAction(*start, QStringLiteral("Press")), QString());
        QVERIFY(await(reader, *app, button, actionOnWeb("service.stop")));
    }
    QTest::qWait(3000);
    QVERIFY(save(QStringLiteral("01-dashboard"), popover()));

    // The quit question while one service runs; cancelled, the popover
    // opens again.
    const std::optional<Node> more = await(reader, *app, QStringLiteral("button menu"), text(QStringLiteral("app.moreMenu")));
    QVERIFY(more);
    QCOMPARE(reader.doAction(*more, QStringLiteral("ShowMenu")), QString());
    const std::optional<Node> quit = await(reader, *app, QStringLiteral("menu item"), text(QStringLiteral("app.quit")));
    QVERIFY(quit && !reader.actions(*quit).isEmpty());
    QCOMPARE(reader.doAction(*quit, reader.actions(*quit).constFirst()), QString());
    const std::optional<Node> cancel = await(reader, *app, button, text(QStringLiteral("quit.cancel")));
    QVERIFY(cancel);
    QVERIFY(save(QStringLiteral("01-quit-question"), QRect()));
    QCOMPARE(reader.doAction(*cancel, QStringLiteral("Press")), QString());
    QVERIFY(holdsWithin([&] { return !reader.find(*app, button, text(QStringLiteral("quit.cancel"))).has_value(); }));
    QVERIFY(m_run->openPopover());

    // The banner of a failed start, its log lines unfolded.
    const std::optional<Node> startBroken = await(
        reader, *app, button, text(QStringLiteral("service.actionFor"), {text(QStringLiteral("service.start")), QStringLiteral("broken")}));
    QVERIFY(startBroken);
    QCOMPARE(reader.doAction(*startBroken, QStringLiteral("Press")), QString());
    std::optional<Node> unfold;
    QVERIFY(holdsWithin([&] {
        unfold = reader.first(*app, [&](const Node &node) {
            return reader.role(node) == button && reader.hasState(node, AtspiClient::expandable) ? AtspiClient::Look::take
                                                                                                : AtspiClient::Look::enter;
        });
        return unfold.has_value();
    }));
    QCOMPARE(reader.doAction(*unfold, QStringLiteral("Press")), QString());
    QVERIFY(holdsWithin([&] { return reader.hasState(*unfold, AtspiClient::expanded); }));
    QVERIFY(save(QStringLiteral("01-dashboard-failed-start"), popover()));

    // The worker's shell ends unasked while the rest of its group runs on:
    // its card and its page, which offer Stop for what is left; then that
    // Stop, as a screen reader presses it.
    const auto actionOnWorker = [&](const char *labelKey) {
        return text(QStringLiteral("service.actionFor"), {text(QString::fromLatin1(labelKey)), QStringLiteral("worker")});
    };
    const std::optional<Node> startWorker = await(reader, *app, button, actionOnWorker("service.start"));
    QVERIFY2(startWorker, qPrintable(actionOnWorker("service.start")));
    QCOMPARE(reader.doAction(*startWorker, QStringLiteral("Press")), QString());
    QVERIFY(await(reader, *app, button, actionOnWorker("service.stop")));
    qint64 shell = 0;
    QVERIFY(holdsWithin([&] {
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (command.open(QIODevice::ReadOnly) && command.readAll() == QByteArray("sleep\0" "39127\0", 12))
                shell = entry.toLongLong();
        }
        return shell > 0;
    }));
    QCOMPARE(::kill(pid_t(shell), SIGKILL), 0);
    std::optional<Node> workerCard;
    QVERIFY(holdsWithin([&] {
        workerCard = reader.find(*app, button, QStringLiteral("worker"));
        return workerCard && reader.description(*workerCard).contains(text(QStringLiteral("service.partStillRuns")));
    }));
    QTest::qWait(1500);
    QVERIFY(save(QStringLiteral("01-dashboard-part-running"), popover()));
    QCOMPARE(reader.doAction(*workerCard, QStringLiteral("Press")), QString());
    std::optional<Node> workerBack = await(reader, *app, button, text(QStringLiteral("dashboard.services")));
    QVERIFY(workerBack);
    const std::optional<Node> stopWorker = await(reader, *app, button, actionOnWorker("service.stop"));
    QVERIFY(stopWorker);
    QVERIFY(save(QStringLiteral("02-service-part-running"), popover()));
    QCOMPARE(reader.doAction(*stopWorker, QStringLiteral("Press")), QString());
    QVERIFY(await(reader, *app, button, actionOnWorker("service.start")));
    QCOMPARE(reader.doAction(*workerBack, QStringLiteral("Press")), QString());
    QVERIFY(holdsWithin([&] { return !reader.find(*app, button, text(QStringLiteral("dashboard.services"))).has_value(); }));

    // The service whose checks fail, on its page: a first failure, then more.
    const auto actionOnChecks = [&](const char *labelKey) {
        return text(QStringLiteral("service.actionFor"), {text(QString::fromLatin1(labelKey)), QStringLiteral("checks")});
    };
    const std::optional<Node> startChecks = await(reader, *app, button, actionOnChecks("service.start"));
    QVERIFY2(startChecks, qPrintable(actionOnChecks("service.start")));
    QCOMPARE(reader.doAction(*startChecks, QStringLiteral("Press")), QString());
    QVERIFY(await(reader, *app, button, actionOnChecks("service.stop")));
    std::optional<Node> checksCard = await(reader, *app, button, QStringLiteral("checks"));
    QVERIFY(checksCard);
    QCOMPARE(reader.doAction(*checksCard, QStringLiteral("Press")), QString());
    std::optional<Node> checksBack = await(reader, *app, button, text(QStringLiteral("dashboard.services")));
    QVERIFY(checksBack);
    QTest::qWait(2500);
    QVERIFY(save(QStringLiteral("02-service-checks"), popover()));
    QTest::qWait(4000);
    QVERIFY(save(QStringLiteral("02-service-checks-later"), popover()));
    QCOMPARE(reader.doAction(*checksBack, QStringLiteral("Press")), QString());
    QVERIFY(holdsWithin([&] { return !reader.find(*app, button, text(QStringLiteral("dashboard.services"))).has_value(); }));

    // The page of the service whose port that process holds, once the
    // program has looked at the port (it then shows the service running).
    const QString stopHeld = text(QStringLiteral("service.actionFor"), {text(QStringLiteral("service.stop")), QStringLiteral("api-gateway")});
    QVERIFY2(await(reader, *app, button, stopHeld), qPrintable(stopHeld));
    std::optional<Node> heldCard = await(reader, *app, button, QStringLiteral("api-gateway"));
    QVERIFY(heldCard);
    QCOMPARE(reader.doAction(*heldCard, QStringLiteral("Press")), QString());
    std::optional<Node> heldBack = await(reader, *app, button, text(QStringLiteral("dashboard.services")));
    QVERIFY(heldBack);
    QTest::qWait(2500);
    QVERIFY(save(QStringLiteral("02-service-held"), popover()));
    QCOMPARE(reader.doAction(*heldBack, QStringLiteral("Press")), QString());
    QVERIFY(holdsWithin([&] { return !reader.find(*app, button, text(QStringLiteral("dashboard.services"))).has_value(); }));

    // The service's page.
    std::optional<Node> card = await(reader, *app, button, QStringLiteral("web"));
    QVERIFY(card);
    QCOMPARE(reader.doAction(*card, QStringLiteral("Press")), QString());
    std::optional<Node> back = await(reader, *app, button, text(QStringLiteral("dashboard.services")));
    QVERIFY(back);
    QVERIFY(save(QStringLiteral("02-service"), popover()));
    QCOMPARE(reader.doAction(*back, QStringLiteral("Press")), QString());
    // The back button clicks a moment later: the logs open from the list
    // once it has.
    QVERIFY(holdsWithin([&] { return !reader.find(*app, button, text(QStringLiteral("dashboard.services"))).has_value(); }));

    // Web's lines stop, so the sandbox's activity shows its own events.
    const std::optional<Node> stopWeb = await(reader, *app, button, actionOnWeb("service.stop"));
    QVERIFY(stopWeb);
    QCOMPARE(reader.doAction(*stopWeb, QStringLiteral("Press")), QString());
    QVERIFY(await(reader, *app, button, actionOnWeb("service.start")));

    // The logs, then with their statistics; and the timeline.
    std::optional<Node> logs = await(reader, *app, button, text(QStringLiteral("dashboard.logs")));
    QVERIFY(logs);
    QCOMPARE(reader.doAction(*logs, QStringLiteral("Press")), QString());
    std::optional<Node> stats = await(reader, *app, button, text(QStringLiteral("logs.showStats")));
    QVERIFY(stats);
    QVERIFY(save(QStringLiteral("03-logs"), popover()));
    QCOMPARE(reader.doAction(*stats, QStringLiteral("Press")), QString());
    QVERIFY(await(reader, *app, button, text(QStringLiteral("logs.hideStats"))));
    QTest::qWait(1500);
    QVERIFY(save(QStringLiteral("04-logs-statistics"), popover()));
    // The statistics of the running service, chosen in the source menu.
    std::optional<Node> source;
    const QString allSources = text(QStringLiteral("logs.sourceMenu"), {text(QStringLiteral("logs.all"))});
    QVERIFY2(holdsWithin([&] { return (source = named(reader, *app, allSources)).has_value(); }), qPrintable(allSources));
    QCOMPARE(reader.doAction(*source, QStringLiteral("ShowMenu")), QString());
    std::optional<Node> item = await(reader, *app, QStringLiteral("menu item"), QStringLiteral("web"));
    QVERIFY(item && !reader.actions(*item).isEmpty());
    QCOMPARE(reader.doAction(*item, reader.actions(*item).constFirst()), QString());
    QVERIFY(holdsWithin([&] { return named(reader, *app, text(QStringLiteral("logs.sourceMenu"), {QStringLiteral("web")})).has_value(); }));
    QTest::qWait(1500);
    QVERIFY(save(QStringLiteral("05-logs-statistics-web"), popover()));

    // Every settings pane at the window's minimum size; Stream Rules also
    // with a rule open.
    const QString settingsTitle = text(QStringLiteral("settings.title"));
    const std::optional<Node> gear = await(reader, *app, button, settingsTitle);
    QVERIFY(gear);
    QCOMPARE(reader.doAction(*gear, QStringLiteral("Press")), QString());
    std::optional<Node> window;
    QVERIFY(holdsWithin([&] { return (window = reader.window(*app, settingsTitle)).has_value(); }));
    const auto settingsWindow = [this] {
        return m_run->find([](const QRect &r) { return r.width() >= 500 && r.height() >= 400 && r.height() != 580; });
    };
    QVERIFY(holdsWithin([&] { return !settingsWindow().first.isEmpty(); }));
    m_run->desktop().run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), settingsWindow().first, QStringLiteral("700"),
                                                     QStringLiteral("500")});
    QVERIFY(holdsWithin([&] { return settingsWindow().second.size() == QSize(700, 500); }));
    int number = 6;
    for (const SettingsTab tab : SettingsPanes::tabs()) {
        const SettingsPaneEntry &entry = SettingsPanes::entry(tab);
        QVERIFY2(showPane(reader, *window, text(entry.titleKeyText())), entry.id);
        const QString view = QStringLiteral("%1-settings-%2").arg(number++, 2, 10, QLatin1Char('0')).arg(entry.idText());
        QVERIFY(save(view, settingsWindow().second));
        if (tab != SettingsTab::streamRules)
            continue;
        // As tall as the screen, for the rules further down and their triggers.
        m_run->desktop().run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), settingsWindow().first, QStringLiteral("700"),
                                                         QStringLiteral("800")});
        QVERIFY(holdsWithin([&] { return settingsWindow().second.height() >= 790; }, 10000));
        QVERIFY(save(view + QStringLiteral("-tall"), settingsWindow().second));
        m_run->desktop().run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), settingsWindow().first, QStringLiteral("700"),
                                                         QStringLiteral("500")});
        QVERIFY(holdsWithin([&] { return settingsWindow().second.size() == QSize(700, 500); }));
        const QString rule = text(QStringLiteral("defaultRule.anyError.name"));
        std::optional<Node> edit = await(reader, *window, button, text(QStringLiteral("streamRules.edit"), {rule}));
        QVERIFY2(edit, qPrintable(rule));
        QCOMPARE(reader.doAction(*edit, QStringLiteral("Press")), QString());
        QTest::qWait(1000);
        QVERIFY(save(view + QStringLiteral("-rule"), settingsWindow().second));
        // The editor's own window, if it opened one, goes before the next pane.
        m_run->desktop().key(QStringLiteral("Escape"));
        // The rule sandbox; with no notification server on this desktop it
        // shows its banner.
        std::optional<Node> sandbox = await(reader, *window, button, text(QStringLiteral("streamRules.testSandbox")));
        QVERIFY(sandbox);
        QCOMPARE(reader.doAction(*sandbox, QStringLiteral("Press")), QString());
        QVERIFY(holdsWithin([&] { return reader.window(*app, text(QStringLiteral("streamRuleSandbox.title"))).has_value(); }));
        const auto isSandbox = [](const QRect &r) { return r.width() >= 820 && r.height() >= 700; };
        QVERIFY(holdsWithin([&] { return !m_run->find(isSandbox).first.isEmpty(); }));
        QVERIFY(save(view + QStringLiteral("-sandbox"), m_run->find(isSandbox).second));
        // Its guided test suite: one event of each kind, told in its activity.
        std::optional<Node> sandboxWindow = reader.window(*app, text(QStringLiteral("streamRuleSandbox.title")));
        QVERIFY(sandboxWindow);
        // Its events for the running service whose checks fail, so that
        // the health rules judge them.
        const std::optional<Node> target = reader.first(*sandboxWindow, [&](const Node &node) {
            return reader.role(node) == QLatin1String("combo box") ? AtspiClient::Look::take : AtspiClient::Look::enter;
        });
        QVERIFY(target && !reader.actions(*target).isEmpty());
        const QStringList targetActions = reader.actions(*target);
        QCOMPARE(reader.doAction(*target, targetActions.contains(QStringLiteral("ShowMenu")) ? QStringLiteral("ShowMenu")
                                                                                            : targetActions.constFirst()),
                 QString());
        std::optional<Node> checksItem;
        QVERIFY(holdsWithin([&] {
            checksItem = reader.first(*target, [&](const Node &node) {
                return reader.role(node) == QLatin1String("list item") && reader.name(node).endsWith(QLatin1String(" checks"))
                    ? AtspiClient::Look::take
                    : AtspiClient::Look::enter;
            });
            return checksItem.has_value();
        }));
        QVERIFY(!reader.actions(*checksItem).isEmpty());
        QCOMPARE(reader.doAction(*checksItem, reader.actions(*checksItem).constFirst()), QString());
        std::optional<Node> runAll = await(reader, *sandboxWindow, button, text(QStringLiteral("streamRuleSandbox.runAll")));
        QVERIFY(runAll);
        QCOMPARE(reader.doAction(*runAll, QStringLiteral("Press")), QString());
        QVERIFY(await(reader, *sandboxWindow, button, text(QStringLiteral("streamRuleSandbox.running"))));
        QVERIFY(holdsWithin([&] { return reader.find(*sandboxWindow, button, text(QStringLiteral("streamRuleSandbox.runAll"))).has_value(); },
                            120000));
        // As tall as the screen: more of the activity shows.
        m_run->desktop().run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), m_run->find(isSandbox).first,
                                                         QStringLiteral("820"), QStringLiteral("800")});
        QVERIFY(holdsWithin([&] { return m_run->find(isSandbox).second.height() >= 790; }, 10000));
        QVERIFY(save(view + QStringLiteral("-sandbox-suite"), m_run->find(isSandbox).second));
        // A health check failure and a forced absence, each told last.
        for (const char *titleKey : {"streamRuleSandbox.simHealthCheckTitle", "streamRuleSandbox.forceAbsenceTitle"}) {
            const QString name = text(QStringLiteral("streamRuleSandbox.trigger")) + QStringLiteral(": ") + text(QString::fromLatin1(titleKey));
            const std::optional<Node> trigger = await(reader, *sandboxWindow, button, name);
            QVERIFY2(trigger, qPrintable(name));
            QCOMPARE(reader.doAction(*trigger, QStringLiteral("Press")), QString());
            QVERIFY(save(view + QStringLiteral("-sandbox-") + QString::fromLatin1(titleKey).section(QLatin1Char('.'), 1),
                         m_run->find(isSandbox).second));
        }
        m_run->desktop().key(QStringLiteral("Escape"));
        QVERIFY(holdsWithin([&] { return m_run->find(isSandbox).first.isEmpty(); }));
    }
}

ZORLA_TEST(TestShootLanguages)
#include "shoot_Languages.moc"
