#include "DashboardFixtures.h"
#include "common/LanguageTable.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/LocalizationTable.h"
#include "platform/Background.h"
#include "l10n/TextLookup.h"
#include "popover/ActionButton.h"
#include "popover/dashboard/DashboardView.h"
#include "popover/dashboard/DetailSections.h"
#include "popover/dashboard/DiagnosticBanner.h"
#include "popover/dashboard/LanAddress.h"
#include "popover/dashboard/PulseTicker.h"
#include "popover/dashboard/RelativeTime.h"
#include "popover/dashboard/SelectableText.h"
#include "popover/dashboard/ServiceCardView.h"
#include "popover/dashboard/ServiceDetailView.h"
#include "popover/dashboard/ServiceListView.h"
#include "runtime/ProcessEnd.h"
#include "runtime/SSHService.h"
#include "runtime/ServiceStarter.h"
#include "widgets/InertControl.h"
#include "widgets/LeftToRight.h"
#include "widgets/Palette.h"
#include "widgets/PillButton.h"
#include "widgets/ToneLabel.h"
#include "widgets/WrappedText.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

using RS = ServiceRunState;

// A service's card, its diagnosis banner and its page, over a real store:
// what each shows in each state and what each control asks for.
class TestDashboardCards : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }
    void cardButtonsFollowTheRunState_data();
    void cardButtonsFollowTheRunState();
    void cardButtonsActOnTheirService();
    void startWaitsForTheStop_data();
    void startWaitsForTheStop();
    void partOfAServiceThatRunsIsToldAndStopped_data();
    void partOfAServiceThatRunsIsToldAndStopped();
    void returnPressesTheFocusedControl_data();
    void returnPressesTheFocusedControl();
    void contextMenuItems_data();
    void contextMenuItems();
    void diagnosisBorderAndBanner_data();
    void diagnosisBorderAndBanner();
    void bannerActions();
    void applyFixWaitsForTheFixUnderWay();
    void bannerFoldsItsLogLines();
    void unfoldedLogLinesWholeInAList_data();
    void unfoldedLogLinesWholeInAList();
    void endBannerSaysItsIdeaOnce_data();
    void endBannerSaysItsIdeaOnce();
    void endSentenceWholeOnTheCard_data();
    void endSentenceWholeOnTheCard();
    void startBannerSaysItsIdeaOnce_data();
    void startBannerSaysItsIdeaOnce();
    void startSentenceWholeOnTheCard_data();
    void startSentenceWholeOnTheCard();
    void cardTellsItsPartsAsSentences_data();
    void cardTellsItsPartsAsSentences();
    void portHolderIsNamed_data();
    void portHolderIsNamed();
    void startSaysWhatTheHolderMeans_data();
    void startSaysWhatTheHolderMeans();
    void readerHearsTheHoldersWholeCommand_data();
    void readerHearsTheHoldersWholeCommand();
    void holderSentenceWholeOnTheCard_data();
    void holderSentenceWholeOnTheCard();
    void partRunningSentenceWholeOnTheCard_data();
    void partRunningSentenceWholeOnTheCard();
    void bannerTitleWholeOnTheCard_data();
    void bannerTitleWholeOnTheCard();
    void detailFacts_data();
    void detailFacts();
    void healthSection_data();
    void healthSection();
    void healthSectionNamesTheCheckedAddress();
    void pageTitleStandsWhereTheWindowReadsFrom_data();
    void pageTitleStandsWhereTheWindowReadsFrom();
    void logPreviewPicksTheLastFive_data();
    void logPreviewPicksTheLastFive();
    void relativeTimes_data();
    void relativeTimes();
    void lanLookUpsLeaveTheThreadPoolFree();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

namespace {

DashboardView::Options options(const QString &host = QStringLiteral("192.0.2.7"))
{
    DashboardView::Options o;
    o.reduceMotion = [] { return true; };
    o.lanHost = [host] { return host.isEmpty() ? std::nullopt : std::optional<QString>(host); };
    return o;
}

QStringList symbols(const QList<ActionButton *> &buttons)
{
    QStringList names;
    for (ActionButton *button : buttons)
        names << button->symbol();
    return names;
}

// The service's card, the view shown at the popover's size; null if it
// never shows.
ServiceCardView *cardAtPopoverWidth(DashboardView &view, const QUuid &id)
{
    view.resize(380, 580);
    view.show();
    return QTest::qWaitForWindowExposed(&view) ? view.list()->card(id) : nullptr;
}

DiagnosticResult diagnosis(const QUuid &serviceId, DiagnosticSeverity severity)
{
    DiagnosticResult d;
    d.id = QUuid::createUuid();
    d.serviceId = serviceId;
    d.timestamp = QDateTime::currentDateTimeUtc();
    d.summary = QStringLiteral("Port 8000 is taken by another process.");
    d.severity = severity;
    return d;
}

// The lines `text` takes in `shown`'s font at its width, their number not
// limited.
QStringList linesAt(const WrappedText *shown, const QString &text)
{
    WrappedText unlimited(shown->font(), [](const QWidget *) { return QColor(Qt::black); }, 0);
    unlimited.setText(text);
    return unlimited.lines(shown->width());
}

// The texts a card's banner shows, in order.
QStringList bannerTexts(ServiceCardView *card)
{
    QStringList texts;
    for (QWidget *child : card->banner()->findChildren<QWidget *>()) {
        if (!child->isVisibleTo(card->banner()))
            continue;
        if (const auto *label = qobject_cast<ToneLabel *>(child))
            texts << label->text();
        if (const auto *text = qobject_cast<WrappedText *>(child))
            texts << text->text();
    }
    return texts;
}

// A failed service's banner telling `detail` under the title of `event`
// shows it whole, in two lines at most, on its card at the popover's width.
void verifyBannerDetailWhole(DiagnosticEvent event, const QString &detail, const QString &fixKey)
{
    DazivState state;
    const QUuid id = loadNamedServices(state, {ServiceRunState::error}).at(0);
    DiagnosticResult found = diagnosis(id, DiagnosticSeverity::error);
    found.event = event;
    found.detail = detail;
    found.suggestedFix = localized(fixKey);
    state.runs().setDiagnosis(id, found);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    ServiceCardView *card = cardAtPopoverWidth(view, id);
    QVERIFY(card && card->banner());
    auto *shown = card->banner()->findChild<WrappedText *>(QStringLiteral("diagnostic-summary"));
    QVERIFY(shown);
    QTRY_VERIFY(shown->isVisible() && shown->width() > 0);
    QCOMPARE(shown->text(), detail);
    const QStringList lines = linesAt(shown, shown->text());
    QVERIFY2(lines.size() <= 2, qPrintable(lines.join(QLatin1Char('|'))));
}

} // namespace

void TestDashboardCards::cardButtonsFollowTheRunState_data()
{
    QTest::addColumn<ServiceRunState>("run");
    QTest::addColumn<bool>("lanReachable");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("stopped") << RS::stopped << false << false << QStringList{"play.fill"};
    QTest::newRow("stopping shows start") << RS::stopping << false << false << QStringList{"play.fill"};
    QTest::newRow("starting") << RS::starting << false << false << QStringList{"stop.fill", "arrow.clockwise"};
    QTest::newRow("running") << RS::running << false << false << QStringList{"stop.fill", "arrow.clockwise", "globe"};
    QTest::newRow("running on the network") << RS::running << true << false
                                            << QStringList{"stop.fill", "arrow.clockwise", "globe", "network"};
    QTest::newRow("remote never on the network") << RS::running << true << true
                                                 << QStringList{"stop.fill", "arrow.clockwise", "globe"};
    QTest::newRow("stopped though reachable") << RS::stopped << true << false << QStringList{"play.fill"};
}

void TestDashboardCards::cardButtonsFollowTheRunState()
{
    QFETCH(ServiceRunState, run);
    QFETCH(bool, lanReachable);
    QFETCH(bool, remote);
    QFETCH(QStringList, buttons);
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::stopped}).at(0);
    if (remote) {
        ServiceConfig config = *state.config().services().find(id);
        config.type = ServiceType::remote;
        state.config().services().replace(config);
    }
    state.runs().setRunState(id, run);
    state.runs().setLanReachable(id, lanReachable);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    ServiceCardView *card = view.list()->card(id);
    QTRY_COMPARE(symbols(card->visibleButtons()), buttons);
    // No uptime for a service the program did not start.
    QVERIFY(card->uptimeText().isEmpty());
    // Every button names what it acts on.
    for (ActionButton *button : card->visibleButtons())
        QVERIFY2(button->accessibleName().endsWith(QStringLiteral(" svc 0")), qPrintable(button->accessibleName()));
}

void TestDashboardCards::cardButtonsActOnTheirService()
{
    DazivState state;
    const QList<QUuid> ids = loadNamedServices(state, {RS::stopped, RS::running});
    state.runs().markSpawnedByUs(ids.at(1));
    state.runs().setLanReachable(ids.at(1), true);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    // The network address waits for the host look-up.
    QTRY_COMPARE(symbols(view.list()->card(ids.at(1))->visibleButtons()).size(), 4);
    view.list()->card(ids.at(0))->visibleButtons().at(0)->click();
    for (ActionButton *button : view.list()->card(ids.at(1))->visibleButtons())
        button->click();
    const QString other = ids.at(1).toString();
    QCOMPARE(log.calls, (QStringList{"start " + ids.at(0).toString(), "stop " + other, "restart " + other,
                                     "browser " + other, "open http://192.0.2.7:8001"}));
    QVERIFY(!view.list()->card(ids.at(1))->uptimeText().isEmpty());
    // No button pressed: nothing changed by the card itself.
    QCOMPARE(state.runs().serviceStatus(ids.at(0))->runState, RS::stopped);
}

void TestDashboardCards::startWaitsForTheStop_data()
{
    QTest::addColumn<ServiceRunState>("runState");
    QTest::addColumn<bool>("fixUnderWay");
    QTest::addColumn<QString>("reasonKey");
    QTest::newRow("while it stops") << RS::stopping << false << "service.startWhileStopping";
    QTest::newRow("while a fix of it runs") << RS::stopped << true << "service.startWhileFixing";
    QTest::newRow("while a fix of a failed one runs") << RS::error << true << "service.startWhileFixing";
}

// A service that is stopping, or whose fix runs its command, shows Start,
// but a start now would wait: on the card and the page it stays reachable
// by keyboard, does nothing and says why, until the stop or the fix is done.
void TestDashboardCards::startWaitsForTheStop()
{
    QFETCH(ServiceRunState, runState);
    QFETCH(bool, fixUnderWay);
    QFETCH(QString, reasonKey);
    InertControl::install(); // as the popover, the root view, does
    DazivState state;
    const QUuid id = loadNamedServices(state, {runState}).at(0);
    state.runs().setFixUnderWay(id, fixUnderWay);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    const QString reason = localized(reasonKey);
    // Pressed by mouse, asked by a screen reader: nothing, and the reason.
    const auto refuses = [&](ActionButton *start) {
        QCOMPARE(start->symbol(), QStringLiteral("play.fill"));
        QCOMPARE(start->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        QTest::mouseClick(start, Qt::LeftButton);
        QAccessibleInterface *told = QAccessible::queryAccessibleInterface(start); // owned by Qt
        QVERIFY(told);
        QVERIFY(told->state().disabled);
        QCOMPARE(told->text(QAccessible::Description), reason);
        QCOMPARE(start->toolTip(), reason);
    };
    ActionButton *onCard = view.list()->card(id)->visibleButtons().value(0);
    QVERIFY(onCard);
    refuses(onCard);
    if (QTest::currentTestFailed())
        return;
    view.selectService(id);
    QTRY_VERIFY(!view.detail()->visibleButtons().isEmpty());
    ActionButton *onPage = view.detail()->visibleButtons().value(0);
    refuses(onPage);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(log.calls.isEmpty(), qPrintable(log.calls.join(u'|')));

    // Stopped, the fix done: Start acts again, on the page and on the card.
    state.runs().setRunState(id, RS::stopped);
    state.runs().setFixUnderWay(id, false);
    QTRY_VERIFY(!InertControl::isInert(onCard) && !InertControl::isInert(onPage));
    QCOMPARE(onPage->toolTip(), localized(QStringLiteral("service.start")));
    QTest::mouseClick(onPage, Qt::LeftButton);
    view.selectService({});
    QTRY_VERIFY(onCard->isVisible());
    QTest::mouseClick(onCard, Qt::LeftButton);
    QCOMPARE(log.calls, (QStringList{"start " + id.toString(), "start " + id.toString()}));
}

void TestDashboardCards::partOfAServiceThatRunsIsToldAndStopped_data()
{
    QTest::addColumn<ServiceRunState>("run");
    QTest::addColumn<bool>("processesRun");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("told");
    // Its process ended unasked while the rest of its group runs on.
    QTest::newRow("failed, part of it runs") << RS::error << true << QStringList{"stop.fill", "arrow.clockwise"} << true;
    // What a stop could not end still runs.
    QTest::newRow("stopped, part of it runs") << RS::stopped << true << QStringList{"stop.fill", "arrow.clockwise"}
                                              << true;
    QTest::newRow("failed, nothing of it runs") << RS::error << false << QStringList{"play.fill"} << false;
    // Its stop still ends what runs: the card tells the stop.
    QTest::newRow("stopping") << RS::stopping << true << QStringList{"play.fill"} << false;
}

// A service shown failed or stopped while processes the program started for
// it still run: its card and its page say that part of it runs, and offer
// Stop (and Restart) for it. A screen reader hears it once as the keyboard
// passes the card: with the card, not again on its Stop and Restart.
void TestDashboardCards::partOfAServiceThatRunsIsToldAndStopped()
{
    QFETCH(ServiceRunState, run);
    QFETCH(bool, processesRun);
    QFETCH(QStringList, buttons);
    QFETCH(bool, told);
    DazivState state;
    const QUuid id = loadNamedServices(state, {run}).at(0);
    state.runs().setProcessesRun(id, processesRun);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    ServiceCardView *card = cardAtPopoverWidth(view, id);
    QVERIFY(card);
    const QString sentence = localized(QStringLiteral("service.partStillRuns"));
    QTRY_COMPARE(symbols(card->visibleButtons()), buttons);
    const auto *onCard = card->findChild<WrappedText *>(QStringLiteral("part-running"));
    QVERIFY(onCard);
    QCOMPARE(onCard->isVisibleTo(card), told);
    QCOMPARE(card->accessibleDescription().contains(sentence), told);
    if (told) {
        QCOMPARE(onCard->text(), sentence);
        QCOMPARE(card->accessibleDescription().count(sentence), 1);
        for (ActionButton *button : card->visibleButtons())
            QVERIFY2(!button->accessibleDescription().contains(sentence), qPrintable(button->accessibleDescription()));
        ActionButton *stop = card->visibleButtons().at(0);
        stop->click();
        QCOMPARE(log.calls, QStringList{"stop " + id.toString()});
    }

    view.selectService(id);
    QTRY_VERIFY(!view.detail()->visibleButtons().isEmpty());
    QCOMPARE(symbols(view.detail()->visibleButtons()).mid(0, buttons.size()), buttons);
    const auto *onPage = view.detail()->findChild<WrappedText *>(QStringLiteral("part-running"));
    QVERIFY(onPage);
    QCOMPARE(onPage->isVisibleTo(view.detail()), told);

    // Once what ran has ended, it reads as what it is.
    state.runs().setProcessesRun(id, false);
    QTRY_VERIFY(!onPage->isVisibleTo(view.detail()));
    view.selectService({});
    QTRY_VERIFY(!onCard->isVisibleTo(card));
    QCOMPARE(symbols(card->visibleButtons()).value(0), QStringLiteral("play.fill"));
}

void TestDashboardCards::returnPressesTheFocusedControl_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("call");
    QTest::newRow("the card opens its page") << "card" << "tapped";
    QTest::newRow("stop") << "stop.fill" << "stop";
    QTest::newRow("restart") << "arrow.clockwise" << "restart";
    QTest::newRow("banner's retry") << "diagnostic-retry" << "start";
    QTest::newRow("banner's dismiss") << "diagnostic-dismiss" << "dismissed";
}

void TestDashboardCards::returnPressesTheFocusedControl()
{
    QFETCH(QString, focused);
    QFETCH(QString, call);
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::running}).at(0);
    state.runs().setDiagnosis(id, diagnosis(id, DiagnosticSeverity::warning));
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    QObject::connect(view.list(), &ServiceListView::serviceTapped, &view, [&log](const QUuid &tapped) {
        log.calls << QStringLiteral("tapped ") + tapped.toString();
    });
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    ServiceCardView *card = view.list()->card(id);
    QTRY_VERIFY(card->banner());
    QAbstractButton *target = card;
    if (focused != QLatin1String("card")) {
        target = card->banner()->findChild<QAbstractButton *>(focused);
        for (ActionButton *button : card->visibleButtons())
            if (button->symbol() == focused)
                target = button;
    }
    QVERIFY2(target, qPrintable(focused));
    target->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key_Return);
    if (call == QLatin1String("dismissed")) {
        QVERIFY(log.calls.isEmpty());
        QVERIFY(!state.runs().diagnosis(id));
    } else {
        QCOMPARE(log.calls, QStringList{call + QLatin1Char(' ') + id.toString()});
    }
}

void TestDashboardCards::contextMenuItems_data()
{
    QTest::addColumn<bool>("lanReachable");
    QTest::addColumn<QStringList>("items");
    const QStringList plain{"Open in Terminal", "Open in Editor", "", "Copy URL"};
    QTest::newRow("no network address") << false << plain;
    QTest::newRow("with network address") << true << (plain + QStringList{"Copy Network URL"});
}

void TestDashboardCards::contextMenuItems()
{
    QFETCH(bool, lanReachable);
    QFETCH(QStringList, items);
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::stopped}).at(0);
    state.runs().setLanReachable(id, lanReachable);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    ServiceCardView *card = view.list()->card(id);
    // The network address comes once the host look-up answers.
    if (lanReachable)
        QTRY_COMPARE(card->lanURL(), std::optional<QString>(QStringLiteral("http://192.0.2.7:8000")));
    std::unique_ptr<QMenu> menu(card->buildContextMenu(nullptr));
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    QCOMPARE(texts, items);
    for (QAction *action : menu->actions())
        action->trigger();
    QStringList expected{"terminal " + id.toString(), "editor " + id.toString(), "copyURL " + id.toString()};
    if (lanReachable)
        expected << QStringLiteral("copy http://192.0.2.7:8000");
    QCOMPARE(log.calls, expected);
}

void TestDashboardCards::diagnosisBorderAndBanner_data()
{
    QTest::addColumn<int>("severity"); // -1: none
    QTest::addColumn<DiagnosticEvent>("event");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("title");
    QTest::newRow("none") << -1 << DiagnosticEvent::finding << 1 << "";
    QTest::newRow("warning") << int(DiagnosticSeverity::warning) << DiagnosticEvent::finding << 1 << "Diagnosis";
    // The title says what happened, not "Start Failed" for every failure.
    QTest::newRow("error") << int(DiagnosticSeverity::error) << DiagnosticEvent::startFailed << 2 << "Start Failed";
    QTest::newRow("ended while running") << int(DiagnosticSeverity::error) << DiagnosticEvent::endedUnexpectedly << 2
                                         << "Ended Unexpectedly";
    QTest::newRow("ended while closed") << int(DiagnosticSeverity::error) << DiagnosticEvent::endedWhileClosed << 2
                                        << "Ended While Zorla Varuv Was Closed";
    QTest::newRow("stop failed") << int(DiagnosticSeverity::error) << DiagnosticEvent::stopFailed << 2 << "Stop Failed";
}

void TestDashboardCards::diagnosisBorderAndBanner()
{
    QFETCH(int, severity);
    QFETCH(DiagnosticEvent, event);
    QFETCH(int, width);
    QFETCH(QString, title);
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::error}).at(0);
    if (severity >= 0) {
        DiagnosticResult found = diagnosis(id, DiagnosticSeverity(severity));
        found.event = event;
        state.runs().setDiagnosis(id, found);
    }
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    ServiceCardView *card = view.list()->card(id);
    QCOMPARE(card->border().second, width);
    QCOMPARE(card->banner() != nullptr, severity >= 0);
    if (severity < 0) {
        QCOMPARE(card->border().first.light, Palette::mist().light);
        return;
    }
    QCOMPARE(qRound(card->border().first.light.alphaF() * 100), severity == int(DiagnosticSeverity::error) ? 70 : 40);
    QStringList texts;
    for (QWidget *child : card->banner()->findChildren<QWidget *>())
        texts << child->accessibleName();
    QVERIFY2(texts.contains(title), qPrintable(texts.join(u'|')));
    // The diagnosis leaves the store (here: the service starts): banner and border go.
    state.runs().removeDiagnosis(id);
    QTRY_VERIFY(!card->banner());
    QCOMPARE(card->border().second, 1);
}

void TestDashboardCards::bannerActions()
{
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::error}).at(0);
    DiagnosticResult found = diagnosis(id, DiagnosticSeverity::error);
    found.fixCommand = QStringLiteral("kill-port \"$PORT\"");
    found.suggestedFix = QStringLiteral("Free the port.");
    state.runs().setDiagnosis(id, found);
    ActionLog log;
    DashboardActions actions = log.actions();
    // Retry: the diagnosis is gone before the start is asked for.
    actions.startService = [&](const QUuid &started) {
        log.calls << QStringLiteral("start %1 diagnosed=%2").arg(started.toString()).arg(state.runs().diagnosis(started).has_value());
    };
    DashboardView view(state, actions, options());
    view.show();
    DiagnosticBanner *banner = view.list()->card(id)->banner();
    QVERIFY(banner);
    banner->findChild<PillButton *>(QStringLiteral("diagnostic-apply-fix"))->click();
    banner->findChild<PillButton *>(QStringLiteral("diagnostic-copy"))->click();
    QCOMPARE(log.calls, (QStringList{"fix kill-port \"$PORT\" " + id.toString(), "copy kill-port \"$PORT\""}));
    // Applying changes nothing by itself: the banner stays.
    QVERIFY(state.runs().diagnosis(id));
    banner->findChild<PillButton *>(QStringLiteral("diagnostic-retry"))->click();
    QCOMPARE(log.calls.last(), QStringLiteral("start %1 diagnosed=0").arg(id.toString()));
    QTRY_VERIFY(!view.list()->card(id)->banner());

    state.runs().setDiagnosis(id, diagnosis(id, DiagnosticSeverity::warning));
    QTRY_VERIFY(view.list()->card(id)->banner());
    banner = view.list()->card(id)->banner();
    // No fix command: retry alone.
    QVERIFY(!banner->findChild<PillButton *>(QStringLiteral("diagnostic-apply-fix")));
    QVERIFY(banner->findChild<PillButton *>(QStringLiteral("diagnostic-retry")));
    banner->findChild<QAbstractButton *>(QStringLiteral("diagnostic-dismiss"))->click();
    QVERIFY(!state.runs().diagnosis(id));
}

// While a fix of the service is under way, the banner's Apply Fix stays
// where the keyboard reaches it but asks nothing, whether pressed by mouse,
// by key or by a screen reader, which hears why; once the fix has ended it
// asks again. A banner shown while a fix runs begins that way.
void TestDashboardCards::applyFixWaitsForTheFixUnderWay()
{
    InertControl::install(); // as the popover, the root view, does
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::error}).at(0);
    DiagnosticResult found = diagnosis(id, DiagnosticSeverity::error);
    const QString command = QStringLiteral("npm install");
    found.fixCommand = command;
    state.runs().setDiagnosis(id, found);
    const QString name = localized(QStringLiteral("diagnosticHeuristic.moduleNotFound.fixName"));
    state.runs().setFixUnderWay(id, true, name);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    DiagnosticBanner *banner = view.list()->card(id)->banner();
    QVERIFY(banner);
    auto *apply = banner->findChild<PillButton *>(QStringLiteral("diagnostic-apply-fix"));
    QVERIFY(apply);
    // Named as the card names it, never as the shell runs it.
    const QString reason = localized(QStringLiteral("serviceManager.applyingFix"), {name});
    QAccessibleInterface *told = QAccessible::queryAccessibleInterface(apply); // owned by Qt
    QVERIFY(told && told->actionInterface());
    const QString press = QAccessibleActionInterface::pressAction();
    const auto refuses = [&] {
        QCOMPARE(apply->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        QVERIFY(told->state().disabled);
        QCOMPARE(told->text(QAccessible::Description), reason);
        QCOMPARE(apply->toolTip(), reason);
        QVERIFY(!told->actionInterface()->actionNames().contains(press));
        QTest::mouseClick(apply, Qt::LeftButton);
        apply->setFocus(Qt::TabFocusReason);
        QTest::keyClick(apply, Qt::Key_Space);
        told->actionInterface()->doAction(press);
        QVERIFY2(log.calls.isEmpty(), qPrintable(log.calls.join(u'|')));
    };
    refuses();
    if (QTest::currentTestFailed())
        return;

    // The fix has ended: Apply Fix asks again, by each way.
    state.runs().setFixUnderWay(id, false);
    QTRY_VERIFY(!InertControl::isInert(apply));
    QVERIFY(!told->state().disabled);
    QVERIFY(told->actionInterface()->actionNames().contains(press));
    const QString asked = QStringLiteral("fix %1 %2").arg(command, id.toString());
    QTest::mouseClick(apply, Qt::LeftButton);
    QTest::keyClick(apply, Qt::Key_Space);
    told->actionInterface()->doAction(press);
    QCOMPARE(log.calls, (QStringList{asked, asked, asked}));

    // Another fix under way: held again on the banner shown.
    log.calls.clear();
    state.runs().setFixUnderWay(id, true, name);
    QTRY_VERIFY(InertControl::isInert(apply));
    refuses();
}

void TestDashboardCards::bannerFoldsItsLogLines()
{
    DiagnosticResult found = diagnosis(QUuid::createUuid(), DiagnosticSeverity::warning);
    found.logContext = {QStringLiteral("same"), QStringLiteral("same"), QStringLiteral("b"), QStringLiteral("c"),
                        QStringLiteral("d")};
    DiagnosticBanner banner(found, {});
    banner.show();
    QCOMPARE(banner.logToggle()->label(), QStringLiteral("5 recent log lines"));
    QCOMPARE(banner.logToggle()->look().leading, QStringLiteral("chevron.right"));
    QVERIFY(!banner.logList()->isVisible());
    // A screen reader hears a button that unfolds something, and whether it
    // has.
    const auto told = [&] {
        const QAccessible::State state = QAccessible::queryAccessibleInterface(banner.logToggle())->state();
        return QStringLiteral("%1%2%3").arg(state.expandable ? "expandable " : "", state.expanded ? "expanded" : "",
                                            state.collapsed ? "collapsed" : "");
    };
    QCOMPARE(told(), QStringLiteral("expandable collapsed"));
    banner.logToggle()->click();
    QVERIFY(banner.logList()->isVisible());
    QCOMPARE(told(), QStringLiteral("expandable expanded"));
    QCOMPARE(banner.logToggle()->look().leading, QStringLiteral("chevron.down"));
    // The lines, identical ones twice, are one text the keyboard reaches and
    // moves through, and nobody can change.
    auto *text = banner.logList()->findChild<QTextEdit *>();
    QVERIFY(text);
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    QCOMPARE(text->toPlainText().split(QLatin1Char('\n')), found.logContext);
    banner.logToggle()->click();
    QVERIFY(!banner.logList()->isVisible());
    QCOMPARE(told(), QStringLiteral("expandable collapsed"));
    // Without lines there is no toggle; without a retry action no retry button.
    DiagnosticBanner bare(diagnosis(QUuid::createUuid(), DiagnosticSeverity::warning), {});
    QVERIFY(!bare.logToggle());
    QVERIFY(!bare.findChild<PillButton *>(QStringLiteral("diagnostic-retry")));
}

void TestDashboardCards::unfoldedLogLinesWholeInAList_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("lines");
    QStringList twelve;
    for (int i = 1; i <= DiagnosticBanner::mostLogLines; ++i)
        twelve << QStringLiteral("line %1").arg(i);
    QTest::newRow("as many as it shows") << QStringLiteral("en") << twelve;
    // Six of the service's lines, two of them wrapped, and the program's own
    // reason, which wraps as its language does.
    const QStringList service{QStringLiteral("Serving HTTP on 0.0.0.0 port 8000 (http://0.0.0.0:8000/)"),
                              QStringLiteral("Traceback (most recent call last):"),
                              QStringLiteral("  File \"/srv/app/server.py\", line 13, in <module> run()"),
                              QStringLiteral("OSError: [Errno 98] Address in use"),
                              QStringLiteral("exit status 1"),
                              QStringLiteral("stopped")};
    for (const char *code : {"fr", "he", "th"})
        QTest::newRow(code) << QString::fromLatin1(code) << service;
}

// A card's unfolded log lines in a list long enough to scroll: the text is
// as tall as its lines at the width it is given, up to as many lines as it
// shows, none hidden behind a scroll bar of its own.
void TestDashboardCards::unfoldedLogLinesWholeInAList()
{
    QFETCH(QString, language);
    QFETCH(QStringList, lines);
    const LanguageTable table(language);
    DazivState state;
    const QList<QUuid> ids = loadNamedServices(state, {RS::error, RS::stopped, RS::stopped, RS::stopped, RS::stopped});
    DiagnosticResult found = diagnosis(ids.at(0), DiagnosticSeverity::error);
    found.event = DiagnosticEvent::startFailed;
    found.logContext = lines;
    if (language != QLatin1String("en"))
        found.logContext << localized(QStringLiteral("serviceManager.processNotRecorded"), {QStringLiteral("not a regular file")});
    state.runs().setDiagnosis(ids.at(0), found);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    ServiceCardView *card = cardAtPopoverWidth(view, ids.at(0));
    QVERIFY(card && card->banner());
    card->banner()->logToggle()->click();
    auto *text = card->banner()->logList()->findChild<QTextEdit *>();
    QVERIFY(text);
    // The lines as the text lays them out, wrapped ones counted.
    const auto laidOut = [text] {
        int count = 0;
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
            count += block.layout()->lineCount();
        return count;
    };
    const auto whole = [&] {
        return text->isVisible() && text->height() >= text->heightForWidth(text->width())
            && !text->verticalScrollBar()->isVisible();
    };
    QTRY_VERIFY2(whole(), qPrintable(QStringLiteral("%1 lines laid out as %2, %3 tall in %4 by %5%6")
                                         .arg(found.logContext.size())
                                         .arg(laidOut())
                                         .arg(text->heightForWidth(text->width()))
                                         .arg(text->width())
                                         .arg(text->height())
                                         .arg(text->verticalScrollBar()->isVisible() ? ", scroll bar shown" : "")));
    QVERIFY2(laidOut() <= DiagnosticBanner::mostLogLines, qPrintable(QString::number(laidOut())));
}

void TestDashboardCards::endBannerSaysItsIdeaOnce_data()
{
    // As the runtime tells the end: the summary whole for the log, what it
    // adds to the title (none: nothing); shown under the title, and what the
    // card's reader says of it.
    QTest::addColumn<DiagnosticEvent>("event");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("shown"); // empty: no line under the title
    QTest::addColumn<QString>("said");
    const QString name = QStringLiteral("svc 0");
    const QString fix = localized(QStringLiteral("diagnosticHeuristic.processEnded.suggestedFix"));
    const QString ended = localized(QStringLiteral("diagnostic.endedUnexpectedly")) + QStringLiteral(": ");
    const std::pair<const char *, ProcessEnd> ends[] = {
        {"exited with status 1", ProcessEnd::exited(1)},
        {"ended by SIGKILL", ProcessEnd::signalled(SIGKILL)},
        {"status not known", ProcessEnd()},
    };
    for (const auto &[row, end] : ends) {
        const QString summary =
            localized(QStringLiteral("diagnosticHeuristic.processEnded.serviceSummary"), {name, end.description()});
        QTest::newRow(row) << DiagnosticEvent::endedUnexpectedly << summary << end.sentence() << end.sentence()
                           << ended + end.sentence() + QLatin1Char(' ') + fix;
    }
    const QString closed = localized(QStringLiteral("diagnosticHeuristic.endedWhileClosed.summary"));
    QTest::newRow("ended while closed") << DiagnosticEvent::endedWhileClosed << closed << QString() << QString()
                                        << closed + QLatin1Char(' ') + fix;
}

// A service that ended: its card's banner says so in its title, and under
// it only how, not the service's name and its end again; its reader's
// sentence says it once too.
void TestDashboardCards::endBannerSaysItsIdeaOnce()
{
    QFETCH(DiagnosticEvent, event);
    QFETCH(QString, summary);
    QFETCH(QString, detail);
    QFETCH(QString, shown);
    QFETCH(QString, said);
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::error}).at(0);
    DiagnosticResult found = diagnosis(id, DiagnosticSeverity::error);
    found.event = event;
    found.summary = summary;
    found.detail = detail;
    found.suggestedFix = localized(QStringLiteral("diagnosticHeuristic.processEnded.suggestedFix"));
    state.runs().setDiagnosis(id, found);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    ServiceCardView *card = cardAtPopoverWidth(view, id);
    QVERIFY(card && card->banner());
    const QString name = state.runs().serviceStatus(id)->config.name;

    const QStringList texts = bannerTexts(card);
    QStringList expected{localized(event == DiagnosticEvent::endedWhileClosed ? QStringLiteral("diagnostic.endedWhileClosed")
                                                                              : QStringLiteral("diagnostic.endedUnexpectedly"))};
    if (!shown.isEmpty())
        expected << shown;
    expected << *found.suggestedFix;
    QCOMPARE(texts, expected);

    QCOMPARE(DiagnosticBanner::sentence(found), said);
    const QString description = card->accessibleDescription();
    QVERIFY2(description.contains(said), qPrintable(description));
    QVERIFY2(!description.contains(name), qPrintable(description));
    // The whole summary stays what the log and a notification tell.
    QCOMPARE(state.runs().diagnosis(id)->summary, summary);
}

void TestDashboardCards::endSentenceWholeOnTheCard_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("kind"); // ProcessEnd::Kind
    QTest::addColumn<int>("number");
    // The widest status and the longest signal name.
    const std::tuple<const char *, ProcessEnd::Kind, int> ends[] = {
        {"exited", ProcessEnd::Kind::exited, 255},
        {"signalled", ProcessEnd::Kind::signalled, SIGVTALRM},
        {"status not known", ProcessEnd::Kind::unknown, 0},
    };
    for (const QString &code : LocalizationTable::shippedCodes()) {
        for (const auto &[name, kind, number] : ends)
            QTest::addRow("%s %s", qPrintable(code), name) << code << int(kind) << number;
    }
}

// How a service ended, under its banner's title, is whole on its card at
// the popover's width, in every language.
void TestDashboardCards::endSentenceWholeOnTheCard()
{
    QFETCH(QString, language);
    QFETCH(int, kind);
    QFETCH(int, number);
    const LanguageTable table(language);
    verifyBannerDetailWhole(DiagnosticEvent::endedUnexpectedly, ProcessEnd{ProcessEnd::Kind(kind), number}.sentence(),
                            QStringLiteral("diagnosticHeuristic.processEnded.suggestedFix"));
}

void TestDashboardCards::startBannerSaysItsIdeaOnce_data()
{
    // Why a start failed, as the runtime tells it: after "failed to start"
    // in the whole summary, and as a sentence of its own.
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("stop"); // what ends `why` as a sentence for a reader
    const auto same = [](const char *row, const QString &text) { QTest::newRow(row) << text << text << QString(); };
    same("exit before ready", ServiceStarter::failedToStartDescription(3));
    same("command not found", ServiceStarter::failedToStartDescription(127));
    same("earlier process still runs",
         localized(QStringLiteral("processError.earlierStillRunning"), {QVariant::fromValue<qint64>(4242)}));
    same("remote without a host", SSHError{SSHError::Kind::noHost, 0, {}}.description());
    same("remote, nothing listens", SSHError{SSHError::Kind::noPID, 0, {}}.description());
    const QString reported = QStringLiteral("/srv/app: No such file or directory");
    // The system's words have no stop of their own.
    QTest::newRow("the system's words") << reported << ServiceStarter::reportedSentence(reported) << ".";
}

// A start that failed: its card's banner says so in its title, and under
// it only why, not "failed to start" again; its reader's sentence says it
// once too. The log's whole summary stays as it was.
void TestDashboardCards::startBannerSaysItsIdeaOnce()
{
    QFETCH(QString, description);
    QFETCH(QString, why);
    QFETCH(QString, stop);
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::error}).at(0);
    const QString summary = localized(QStringLiteral("diagnosticHeuristic.startFailed.summary"), {description});
    DiagnosticResult found = diagnosis(id, DiagnosticSeverity::error);
    found.event = DiagnosticEvent::startFailed;
    found.summary = summary;
    found.detail = why;
    found.suggestedFix = localized(QStringLiteral("diagnosticHeuristic.startFailed.suggestedFix"));
    state.runs().setDiagnosis(id, found);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    ServiceCardView *card = cardAtPopoverWidth(view, id);
    QVERIFY(card && card->banner());

    const QStringList texts = bannerTexts(card);
    const QString title = localized(QStringLiteral("diagnostic.startFailed"));
    QCOMPARE(texts, (QStringList{title, why, *found.suggestedFix}));
    // "failed to start" stands once: in the title.
    const QString lead = localized(QStringLiteral("diagnosticHeuristic.startFailed.summary"), {QString()}).trimmed();
    for (const QString &text : texts)
        QVERIFY2(!text.contains(lead), qPrintable(text));

    const QString said = title + QStringLiteral(": ") + why + stop + QLatin1Char(' ') + *found.suggestedFix;
    QCOMPARE(DiagnosticBanner::sentence(found), said);
    const QString readerSays = card->accessibleDescription();
    QVERIFY2(readerSays.contains(said), qPrintable(readerSays));
    QVERIFY2(!readerSays.contains(lead), qPrintable(readerSays));
    QCOMPARE(state.runs().diagnosis(id)->summary, summary);
}

void TestDashboardCards::cardTellsItsPartsAsSentences_data()
{
    QTest::addColumn<QString>("language");
    for (const QString &code : LocalizationTable::shippedCodes())
        QTest::newRow(qPrintable(code)) << code;
}

// What a card tells a screen reader reads as its language's sentences: a
// finding without a stop of its own does not run into its fix, no part is
// joined on by a comma after its stop, and the port, which the sentence of
// what holds it names, is said once.
void TestDashboardCards::cardTellsItsPartsAsSentences()
{
    QFETCH(QString, language);
    const LanguageTable table(language);
    DazivState state;
    const QList<QUuid> ids = loadNamedServices(state, {RS::error, RS::running});
    const QUuid id = ids.at(0);
    DiagnosticResult found = diagnosis(id, DiagnosticSeverity::error);
    found.event = DiagnosticEvent::finding;
    found.summary = localized(QStringLiteral("diagnosticHeuristic.moduleNotFound.summary"));
    found.suggestedFix = localized(QStringLiteral("diagnosticHeuristic.moduleNotFound.suggestedFix"));
    state.runs().setDiagnosis(id, found);
    state.runs().setPortHolder(id, PortHolder{4242, ids.at(1), QStringLiteral("svc 1")});
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    ServiceCardView *card = cardAtPopoverWidth(view, id);
    QVERIFY(card);
    QTRY_VERIFY(card->findChild<WrappedText *>(QStringLiteral("port-holder"))->isVisibleTo(card));

    const QString said = card->accessibleDescription();
    QCOMPARE(said.count(QStringLiteral("8000")), 1);
    static const QRegularExpression commaAfterStop(QStringLiteral(u"[.!?\u3002\u0964]\\s*[,\u060C\u3001]"));
    QVERIFY2(!said.contains(commaAfterStop), qPrintable(said));
    const qsizetype at = said.indexOf(found.summary);
    QVERIFY2(at >= 0, qPrintable(said));
    // Thai writes no stop: a space parts its sentences.
    const QChar next = said.at(at + found.summary.size());
    QVERIFY2(QStringLiteral(u".\u3002\u0964").contains(next) || (language == QLatin1String("th") && next == QLatin1Char(' ')),
             qPrintable(said));
}

void TestDashboardCards::startSentenceWholeOnTheCard_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("number"); // the text's number, if it has one
    // The widest status and process number; every fixed reason.
    const std::tuple<const char *, const char *, qint64> reasons[] = {
        {"ended before up", "processError.failedToStart", 255},
        {"earlier still runs", "processError.earlierStillRunning", 4194304},
        {"no host", "sshError.noHost", 0},
        {"no process", "sshError.noPID", 0},
        {"health check", "sshError.healthCheckTimeout", 0},
    };
    for (const QString &code : LocalizationTable::shippedCodes()) {
        for (const auto &[name, key, number] : reasons)
            QTest::addRow("%s %s", qPrintable(code), name) << code << QString::fromLatin1(key) << number;
    }
}

// Why a start failed, under its banner's title, is whole on its card at
// the popover's width, in every language.
void TestDashboardCards::startSentenceWholeOnTheCard()
{
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(qint64, number);
    const LanguageTable table(language);
    verifyBannerDetailWhole(DiagnosticEvent::startFailed,
                            number ? localized(key, {QVariant::fromValue<qint64>(number)}) : localized(key),
                            QStringLiteral("diagnosticHeuristic.startFailed.suggestedFix"));
}

void TestDashboardCards::portHolderIsNamed_data()
{
    QTest::addColumn<ServiceRunState>("run");
    QTest::addColumn<bool>("spawned");
    QTest::addColumn<bool>("named");
    QTest::newRow("found running") << RS::running << false << true;
    QTest::newRow("started here") << RS::running << true << false;
    QTest::newRow("failed") << RS::error << false << false;
}

// A service shown running with a process the program did not start: its
// card and page say which process holds the port, as Stop would end it.
void TestDashboardCards::portHolderIsNamed()
{
    QFETCH(ServiceRunState, run);
    QFETCH(bool, spawned);
    QFETCH(bool, named);
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("61")});
    QVERIFY(holder.waitForStarted());
    const qint32 pid = qint32(holder.processId());
    // The kernel shows the new command line a little after the exec has
    // closed the descriptor that told QProcess it started: until then it
    // reads empty. Neither the view nor the test may read it earlier.
    QString command;
    const bool execed = QTest::qWaitFor([&] {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            command = QString::fromUtf8(cmdline.readAll().replace('\0', ' ').trimmed());
        return command.endsWith(QStringLiteral("sleep 61"));
    }, 10000);
    QVERIFY2(execed, qPrintable(command));
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::stopped}).at(0);
    state.runs().setRunState(id, run, pid);
    if (spawned)
        state.runs().markSpawnedByUs(id);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    const QString expected =
        QStringLiteral("Port 8000 is held by %1 (PID\u00a0%2), a process Zorla Varuv did not start.").arg(command).arg(pid);
    const auto shown = [](QWidget *in) {
        auto *text = in->findChild<WrappedText *>(QStringLiteral("port-holder"));
        return text && text->isVisibleTo(in) ? text->text().remove(QChar(0x2066)).remove(QChar(0x2069)) : QString();
    };
    ServiceCardView *card = view.list()->card(id);
    if (named) {
        QTRY_COMPARE(shown(card), expected);
        QVERIFY(card->accessibleDescription().contains(QStringLiteral("(PID\u00a0%1)").arg(pid)));
    }
    view.selectService(id);
    if (named)
        QTRY_COMPARE(shown(view.detail()), expected);
    QTest::qWait(200);
    if (!named) {
        QCOMPARE(shown(card), QString());
        QCOMPARE(shown(view.detail()), QString());
    }
    // Once the program's own process runs it, nothing more is said.
    state.runs().markSpawnedByUs(id);
    QTRY_COMPARE(shown(view.detail()), QString());
    holder.kill();
    holder.waitForFinished();
}

void TestDashboardCards::startSaysWhatTheHolderMeans_data()
{
    QTest::addColumn<QString>("holder"); // "service" (another service's), "user" (another user's) or ""
    QTest::newRow("another service's process: refused") << "service";
    QTest::newRow("another user's process: refused") << "user";
    QTest::newRow("a process it did not start: ended") << "";
}

// A stopped service whose port is held: its Start, on the card and on the
// page, says what a start would meet where the focus is. Another service's
// process, or another user's, refuses the start, so Start cannot act and
// gives that as its reason; a process the program did not start is ended
// by it, and Start says so and acts.
void TestDashboardCards::startSaysWhatTheHolderMeans()
{
    QFETCH(QString, holder);
    const bool otherService = holder == QLatin1String("service");
    const bool refused = !holder.isEmpty();
    InertControl::install(); // as the popover, the root view, does
    QProcess holding;
    holding.start(QStringLiteral("sleep"), {QStringLiteral("62")});
    QVERIFY(holding.waitForStarted());
    const qint32 pid = qint32(holding.processId());
    QString command; // read once the exec is done, as portHolderIsNamed does
    QVERIFY(QTest::qWaitFor([&] {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            command = QString::fromUtf8(cmdline.readAll().replace('\0', ' ').trimmed());
        return command.endsWith(QStringLiteral("sleep 62"));
    }, 10000));
    DazivState state;
    const QList<QUuid> ids = loadNamedServices(state, {RS::error, RS::running});
    const QUuid id = ids.at(0);
    state.runs().setPortHolder(id, PortHolder{pid, otherService ? std::optional<QUuid>(ids.at(1)) : std::nullopt,
                                              QStringLiteral("svc 1"), holder == QLatin1String("user")});
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    const QString sentence = otherService
        ? QStringLiteral("Port 8000 is in use by svc 1, which Zorla Varuv runs: stop it to start this service.")
        : (refused ? QStringLiteral("Port 8000 is held by %1 (PID\u00a0%2), another user's process, which Zorla Varuv does not end.")
                   : QStringLiteral("Port 8000 is held by %1 (PID\u00a0%2), a process Zorla Varuv did not start: “Start” ends it."))
              .arg(command)
              .arg(pid);
    const auto heard = [](ActionButton *start) {
        QAccessibleInterface *told = QAccessible::queryAccessibleInterface(start); // owned by Qt
        return told ? told->text(QAccessible::Description).remove(QChar(0x2066)).remove(QChar(0x2069)) : QString();
    };
    const auto says = [&](ActionButton *start) {
        QCOMPARE(start->symbol(), QStringLiteral("play.fill"));
        QTRY_VERIFY2(heard(start).contains(sentence), qPrintable(heard(start)));
        QCOMPARE(InertControl::isInert(start), refused);
        QTest::mouseClick(start, Qt::LeftButton);
    };
    says(view.list()->card(id)->visibleButtons().value(0));
    if (QTest::currentTestFailed())
        return;
    view.selectService(id);
    QTRY_VERIFY(!view.detail()->visibleButtons().isEmpty());
    says(view.detail()->visibleButtons().value(0));
    if (QTest::currentTestFailed())
        return;
    const QStringList started{"start " + id.toString(), "start " + id.toString()};
    QCOMPARE(log.calls, refused ? QStringList() : started);
    holding.kill();
    holding.waitForFinished();
}

void TestDashboardCards::readerHearsTheHoldersWholeCommand_data()
{
    QTest::addColumn<bool>("beforeStart");
    QTest::newRow("found running") << false;
    QTest::newRow("before a start") << true;
}

// The card cuts a long command of the port's holder; a screen reader hears
// the sentence with the whole command, on the card and, where a Start would
// end the holder, on Start.
void TestDashboardCards::readerHearsTheHoldersWholeCommand()
{
    QFETCH(bool, beforeStart);
    InertControl::install(); // as the popover, the root view, does
    QProcess holder;
    holder.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("sleep 64; true"), QStringLiteral("zorla-holder"),
                                          QStringLiteral("--bind"), QStringLiteral("127.0.0.1:8000"), QStringLiteral("--workers"),
                                          QStringLiteral("4")});
    QVERIFY(holder.waitForStarted());
    const auto ended = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished();
    });
    const qint32 pid = qint32(holder.processId());
    QString command; // read once the exec is done, as portHolderIsNamed does
    QVERIFY(QTest::qWaitFor([&] {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            command = QString::fromUtf8(cmdline.readAll().replace('\0', ' ').trimmed());
        return command.endsWith(QStringLiteral("--workers 4"));
    }, 10000));
    QVERIFY(command.size() > ServiceCardView::portHolderCommandCharacters);
    DazivState state;
    const QUuid id = loadNamedServices(state, {beforeStart ? RS::error : RS::stopped}).at(0);
    if (beforeStart)
        state.runs().setPortHolder(id, PortHolder{pid, std::nullopt, QString()});
    else
        state.runs().setRunState(id, RS::running, pid);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    ServiceCardView *card = view.list()->card(id);
    auto *text = card->findChild<WrappedText *>(QStringLiteral("port-holder"));
    QVERIFY(text);
    const auto plain = [](QString said) { return said.remove(QChar(0x2066)).remove(QChar(0x2069)); };
    QTRY_VERIFY(text->isVisibleTo(card) && !text->text().isEmpty());
    QVERIFY2(!plain(text->text()).contains(command), qPrintable(text->text())); // cut where it shows
    QVERIFY(plain(text->text()).contains(QChar(0x2026)));
    QVERIFY2(plain(text->accessibleName()).contains(command), qPrintable(text->accessibleName()));
    QTRY_VERIFY2(plain(card->accessibleDescription()).contains(command), qPrintable(card->accessibleDescription()));
    if (beforeStart) {
        ActionButton *start = card->visibleButtons().value(0);
        QVERIFY(start);
        QAccessibleInterface *told = QAccessible::queryAccessibleInterface(start); // owned by Qt
        QVERIFY(told);
        QVERIFY2(plain(told->text(QAccessible::Description)).contains(command),
                 qPrintable(told->text(QAccessible::Description)));
    }
}

void TestDashboardCards::holderSentenceWholeOnTheCard_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    for (const QString &code : LocalizationTable::shippedCodes()) {
        for (const char *key : {"service.portHeldBy", "service.portHeldByBeforeStart", "service.portHeldByAnotherUser"})
            QTest::addRow("%s %s", qPrintable(code), key) << code << QString::fromLatin1(key);
    }
}

// The sentence that names a port's holder on a card at the popover's width
// is whole, however long the holder's command: the command is cut, not
// what the sentence says of it.
void TestDashboardCards::holderSentenceWholeOnTheCard()
{
    QFETCH(QString, language);
    QFETCH(QString, key);
    const LanguageTable table(language);
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::error}).at(0);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    ServiceCardView *card = cardAtPopoverWidth(view, id);
    QVERIFY(card);
    auto *holder = card->findChild<WrappedText *>(QStringLiteral("port-holder"));
    QVERIFY(holder);
    // A command cut at its limit, the widest numbers.
    const QString command = QStringLiteral("/usr/lib/jvm/java-17-openjdk-amd64/bin/java -jar build/libs/app.jar")
                                .left(ServiceCardView::portHolderCommandCharacters)
        + QChar(0x2026);
    const QString text = localized(key, {QVariant::fromValue<qint64>(65535), LeftToRight::isolated(command),
                                         QVariant::fromValue<qint64>(4194304)});
    holder->setText(text);
    holder->setVisible(true);
    QTRY_VERIFY(holder->width() > 0 && holder->height() > 0);
    const QStringList lines = linesAt(holder, text);
    QVERIFY2(lines.size() <= ServiceCardView::portHolderLines, qPrintable(lines.join(QLatin1Char('|'))));
}

void TestDashboardCards::partRunningSentenceWholeOnTheCard_data()
{
    QTest::addColumn<QString>("language");
    for (const QString &code : LocalizationTable::shippedCodes())
        QTest::addRow("%s", qPrintable(code)) << code;
}

// The sentence that part of a failed service still runs is whole on its
// card at the popover's width, in every language.
void TestDashboardCards::partRunningSentenceWholeOnTheCard()
{
    QFETCH(QString, language);
    const LanguageTable table(language);
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::error}).at(0);
    state.runs().setProcessesRun(id, true);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    ServiceCardView *card = cardAtPopoverWidth(view, id);
    QVERIFY(card);
    auto *sentence = card->findChild<WrappedText *>(QStringLiteral("part-running"));
    QVERIFY(sentence);
    QTRY_VERIFY(sentence->isVisible() && sentence->width() > 0);
    QCOMPARE(sentence->text(), localized(QStringLiteral("service.partStillRuns")));
    const QStringList lines = linesAt(sentence, sentence->text());
    QVERIFY2(lines.size() <= ServiceCardView::portHolderLines, qPrintable(lines.join(QLatin1Char('|'))));
}

void TestDashboardCards::bannerTitleWholeOnTheCard_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<DiagnosticEvent>("event");
    QTest::addColumn<QString>("titleKey");
    const std::tuple<const char *, DiagnosticEvent, const char *> events[] = {
        {"finding", DiagnosticEvent::finding, "diagnostic.diagnosisTitle"},
        {"start failed", DiagnosticEvent::startFailed, "diagnostic.startFailed"},
        {"ended unexpectedly", DiagnosticEvent::endedUnexpectedly, "diagnostic.endedUnexpectedly"},
        {"ended while closed", DiagnosticEvent::endedWhileClosed, "diagnostic.endedWhileClosed"},
        {"stop failed", DiagnosticEvent::stopFailed, "diagnostic.stopFailed"},
    };
    for (const QString &code : LocalizationTable::shippedCodes()) {
        for (const auto &[name, event, key] : events)
            QTest::addRow("%s %s", qPrintable(code), name) << code << event << QString::fromLatin1(key);
    }
}

// A banner's title on a card at the popover's width is never cut.
void TestDashboardCards::bannerTitleWholeOnTheCard()
{
    QFETCH(QString, language);
    QFETCH(DiagnosticEvent, event);
    QFETCH(QString, titleKey);
    const LanguageTable table(language);
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::error}).at(0);
    DiagnosticResult found = diagnosis(id, DiagnosticSeverity::error);
    found.event = event;
    state.runs().setDiagnosis(id, found);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    ServiceCardView *card = cardAtPopoverWidth(view, id);
    QVERIFY(card && card->banner());
    ToneLabel *title = nullptr;
    for (ToneLabel *label : card->banner()->findChildren<ToneLabel *>()) {
        if (label->text() == localized(titleKey))
            title = label;
    }
    QVERIFY(title);
    QTRY_VERIFY(title->width() > 0);
    const int needed = QFontMetrics(title->font()).horizontalAdvance(title->text());
    QVERIFY2(needed <= title->contentsRect().width(),
             qPrintable(QStringLiteral("%1: %2 of %3").arg(title->text()).arg(needed).arg(title->contentsRect().width())));
}

void TestDashboardCards::detailFacts_data()
{
    QTest::addColumn<ServiceRunState>("run");
    QTest::addColumn<bool>("spawned");
    QTest::addColumn<bool>("lan");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("buttons");
    const QStringList second{"terminal", "curlybraces", "doc.on.doc"};
    QTest::newRow("started here") << RS::running << true << false << QStringList{"Port", "URL", "Uptime", "PID", "Type"}
                                  << (QStringList{"stop.fill", "arrow.clockwise", "globe"} + second);
    QTest::newRow("found running") << RS::running << false << false << QStringList{"Port", "URL", "Type"}
                                   << (QStringList{"stop.fill", "arrow.clockwise", "globe"} + second);
    QTest::newRow("on the network") << RS::stopped << false << true << QStringList{"Port", "URL", "LAN", "Type"}
                                    << (QStringList{"play.fill", "globe", "network"} + second);
}

void TestDashboardCards::detailFacts()
{
    QFETCH(ServiceRunState, run);
    QFETCH(bool, spawned);
    QFETCH(bool, lan);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, buttons);
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::stopped}).at(0);
    state.runs().setRunState(id, run, 4321);
    if (spawned)
        state.runs().markSpawnedByUs(id);
    state.runs().setLanReachable(id, lan);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    view.selectService(id);
    QTRY_COMPARE(symbols(view.detail()->visibleButtons()), buttons);
    QStringList shown;
    for (const auto &[label, value] : view.detail()->facts())
        shown << label;
    QCOMPARE(shown, labels);
    const auto facts = view.detail()->facts();
    QCOMPARE(facts.at(0).second, QStringLiteral("8000"));
    QCOMPARE(facts.last().second, QStringLiteral("Local"));
    if (lan)
        QCOMPARE(facts.at(2).second, QStringLiteral("http://192.0.2.7:8000"));
    // A screen reader reads each value with its label.
    QStringList spoken;
    for (SelectableText *value : view.detail()->findChild<QWidget *>(QStringLiteral("detail-facts"))->findChildren<SelectableText *>()) {
        if (value->isVisibleTo(view.detail()))
            spoken << QAccessible::queryAccessibleInterface(value)->text(QAccessible::Name);
    }
    QCOMPARE(spoken.size(), facts.size());
    QCOMPARE(spoken.first(), facts.first().first + QStringLiteral(": 8000"));
    QCOMPARE(spoken.last(), facts.last().first + QStringLiteral(": Local"));
    for (ActionButton *button : view.detail()->visibleButtons())
        button->click();
    QVERIFY(log.calls.contains("terminal " + id.toString()));
    QVERIFY(log.calls.contains("copyURL " + id.toString()));
    // A health section only for a service with checks on.
    QVERIFY(!view.detail()->health()->isVisibleTo(view.detail()));
}

void TestDashboardCards::healthSection_data()
{
    QTest::addColumn<int>("ok"); // -1: none
    QTest::addColumn<qint64>("latency"); // -1: none
    QTest::addColumn<qint64>("agoSeconds"); // -1: no time
    QTest::addColumn<double>("interval");
    QTest::addColumn<qint64>("failures");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("waiting") << -1 << qint64(-1) << qint64(-1) << 10.0 << qint64(0)
                             << QStringList{"Waiting for the first check…"};
    QTest::newRow("result without latency") << 1 << qint64(-1) << qint64(5) << 10.0 << qint64(0)
                                            << QStringList{"Waiting for the first check…"};
    QTest::newRow("passed") << 1 << qint64(42) << qint64(5) << 2.9 << qint64(0)
                            << QStringList{"Healthy", "(42ms)", "Last check 5 s ago", "Every 2 s"};
    QTest::newRow("failed, no time") << 0 << qint64(7) << qint64(-1) << 30.0 << qint64(3)
                                     << QStringList{"Failed", "(7ms)", "Every 30 s", "3 failed checks in a row"};
    QTest::newRow("failed once") << 0 << qint64(7) << qint64(-1) << 30.0 << qint64(1)
                                 << QStringList{"Failed", "(7ms)", "Every 30 s", "1 failed check in a row"};
}

void TestDashboardCards::healthSection()
{
    QFETCH(int, ok);
    QFETCH(qint64, latency);
    QFETCH(qint64, agoSeconds);
    QFETCH(double, interval);
    QFETCH(qint64, failures);
    QFETCH(QStringList, texts);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ServiceStatus status;
    status.config.healthCheckInterval = interval;
    if (ok >= 0)
        status.lastHealthCheckOK = ok == 1;
    if (latency >= 0)
        status.healthCheckLatencyMs = latency;
    if (agoSeconds >= 0)
        status.lastHealthCheck = now.addSecs(-agoSeconds);
    status.consecutiveFailures = failures;
    HealthCheckSection section;
    section.setStatus(status, now);
    QCOMPARE(section.shownTexts(), texts);
}

void TestDashboardCards::healthSectionNamesTheCheckedAddress()
{
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::running}).at(0);
    ServiceConfig config = *state.config().services().find(id);
    config.healthCheckEnabled = true;
    state.config().services().replace(config);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    view.selectService(id);
    // Without an address of its own the URL is checked; the address is one
    // left-to-right piece of the sentence.
    QTRY_COMPARE(view.detail()->health()->addressText(),
                 QStringLiteral("Checks ") + LeftToRight::isolated(QStringLiteral("http://127.0.0.1:8000")));
    config.healthCheckURL = QStringLiteral("http://127.0.0.1:3000/health");
    state.config().services().replace(config);
    QTRY_COMPARE(view.detail()->health()->addressText(),
                 QStringLiteral("Checks ") + LeftToRight::isolated(QStringLiteral("http://127.0.0.1:3000/health")));
}

void TestDashboardCards::pageTitleStandsWhereTheWindowReadsFrom_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QString>("name");
    QTest::newRow("right to left, Latin name") << Qt::RightToLeft << QStringLiteral("api");
    QTest::newRow("right to left, Hebrew name") << Qt::RightToLeft << QStringLiteral("שרת");
    QTest::newRow("left to right, Latin name") << Qt::LeftToRight << QStringLiteral("api");
    QTest::newRow("left to right, Hebrew name") << Qt::LeftToRight << QStringLiteral("שרת");
}

// The page's title, the service's name, stands where the window's language
// begins a line, whatever the script of the name.
void TestDashboardCards::pageTitleStandsWhereTheWindowReadsFrom()
{
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QString, name);
    DazivState state;
    const QUuid id = loadNamedServices(state, {RS::stopped}, name).at(0);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.setLayoutDirection(direction);
    view.resize(380, 600);
    view.show();
    view.selectService(id);
    auto *title = view.detail()->findChild<SelectableText *>(QStringLiteral("detail-name"));
    QVERIFY(title);
    QTRY_VERIFY(title->isVisible() && title->width() > 150);
    // The columns where the title draws: those unlike its empty corner.
    const QImage image = title->grab().toImage();
    const QRgb empty = image.pixel(direction == Qt::RightToLeft ? 0 : image.width() - 1, 0);
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != empty) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    QVERIFY2(last >= first, "the title draws nothing");
    const int width = image.width();
    if (direction == Qt::RightToLeft)
        QVERIFY2(first > width / 2 && last >= width - 12, qPrintable(QStringLiteral("%1..%2 of %3").arg(first).arg(last).arg(width)));
    else
        QVERIFY2(last < width / 2 && first <= 12, qPrintable(QStringLiteral("%1..%2 of %3").arg(first).arg(last).arg(width)));
}

void TestDashboardCards::logPreviewPicksTheLastFive_data()
{
    QTest::addColumn<int>("own");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("none") << 0 << QStringList{};
    QTest::newRow("three") << 3 << QStringList{"line 0", "line 1", "line 2"};
    QTest::newRow("seven") << 7 << QStringList{"line 2", "line 3", "line 4", "line 5", "line 6"};
}

void TestDashboardCards::logPreviewPicksTheLastFive()
{
    QFETCH(int, own);
    QFETCH(QStringList, shown);
    DazivState state;
    const QList<QUuid> ids = loadNamedServices(state, {RS::running, RS::running});
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    view.selectService(ids.at(0));
    for (int i = 0; i < own; ++i) {
        for (const QUuid &id : ids) {
            LogEntry entry;
            entry.id = QUuid::createUuid();
            entry.timestamp = QDateTime(QDate(2026, 1, 2), QTime(9, 3, i));
            entry.message = id == ids.at(0) ? QStringLiteral("line %1").arg(i) : QStringLiteral("other");
            entry.serviceId = id;
            state.logs().appendLogEntry(entry);
        }
    }
    // A newer line of another service never shows.
    QTRY_COMPARE(view.detail()->logPreview()->shownTexts(), shown);
    if (own > 0) {
        const QList<QLabel *> labels = view.detail()->logPreview()->findChildren<QLabel *>();
        const QString first = QStringLiteral("09:03:%1").arg(qMax(0, own - 5), 2, 10, QLatin1Char('0'));
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [&](QLabel *l) { return l->text() == first; }));
    }
}

void TestDashboardCards::relativeTimes_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("future") << qint64(-30) << "0 s ago";
    QTest::newRow("now") << qint64(0) << "0 s ago";
    QTest::newRow("59 s") << qint64(59) << "59 s ago";
    QTest::newRow("60 s") << qint64(60) << "1 min ago";
    QTest::newRow("59 min") << qint64(3599) << "59 min ago";
    QTest::newRow("1 h") << qint64(3600) << "1 h ago";
    QTest::newRow("23 h") << qint64(86399) << "23 h ago";
    QTest::newRow("2 d") << qint64(2 * 86400 + 5) << "2 d ago";
}

void TestDashboardCards::relativeTimes()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCOMPARE(RelativeTime::format(now.addSecs(-seconds), now), text);
}

// The LAN address's look-up may wait long on the system bus: many views
// asking at once take no thread of the pool, which the painting waits on.
void TestDashboardCards::lanLookUpsLeaveTheThreadPoolFree()
{
    struct Gate {
        std::atomic<int> waiting{0};
        std::atomic<bool> open{false};
    };
    const auto gate = std::make_shared<Gate>();
    const auto release = qScopeGuard([gate] { gate->open = true; });
    // More look-ups than either pool has threads: those past the waiting
    // pool's threads queue there, never on a pool that computes or paints.
    const int count = std::max(QThreadPool::globalInstance()->maxThreadCount(),
                               Background::waitingPool().maxThreadCount())
        + 2;
    std::vector<std::unique_ptr<LanAddress>> addresses;
    for (int i = 0; i < count; ++i) {
        addresses.push_back(std::make_unique<LanAddress>([gate] {
            ++gate->waiting;
            while (!gate->open)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return std::optional<QString>(QStringLiteral("192.0.2.9"));
        }));
        addresses.back()->refresh();
    }
    const int running = std::min(count, Background::waitingPool().maxThreadCount());
    QTRY_COMPARE_WITH_TIMEOUT(gate->waiting.load(), running, 30000);
    QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    QCOMPARE(Background::pool().activeThreadCount(), 0);
    gate->open = true;
    for (const auto &address : addresses)
        QTRY_COMPARE_WITH_TIMEOUT(address->host(), std::optional<QString>(QStringLiteral("192.0.2.9")), 30000);
}

ZORLA_TEST(TestDashboardCards)
#include "tst_DashboardCards.moc"
