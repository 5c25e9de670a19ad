/*
 * Exercises two dashboard sections over real stores. The first is the cards for processes attached
 * from outside, which check their process's liveness on a timer only while shown. The second is
 * the rows for pinned remote peers, whose buttons, menu and visibility follow the peer's address
 * and the peer store. Helpers in the anonymous namespace build attached processes, peers, a
 * RemoteSessionManager whose name lookups all report no result, and view options with reduced
 * motion and a short check interval. Actions are observed through ActionLog's calls or through
 * lambdas that record into a local list.
 */
#include "DashboardFixtures.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "popover/ActionButton.h"
#include "popover/dashboard/AttachedProcessCard.h"
#include "popover/dashboard/DashboardView.h"
#include "popover/dashboard/RemotePeerRow.h"
#include "popover/dashboard/ServiceListView.h"
#include "remote/ManagerParts.h"
#include "widgets/ToneLabel.h"

#include <QEnterEvent>
#include <QMenu>
#include <QProcess>
#include <QTest>

// The dashboard's two lower sections: processes attached from outside,
// with their own liveness check, and the remote computers pinned to the
// tray, over a real peer store.
class TestDashboardSections : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }
    void attachedNames_data();
    void attachedNames();
    void attachedCardWatchesItsProcess();
    void attachedCardDetaches();
    void pinnedPeersFollowTheStore();
    void peerButtonsFollowTheAddress();
    void peerMenuOpensFromTheKeyboard_data();
    void peerMenuOpensFromTheKeyboard();
    void handOffNeedsAViewer();

private:
    // Rebuilt for every test function by init and released by cleanup, so no test sees another's
    // environment.
    std::unique_ptr<TestEnvironment> m_env;
};

namespace {

// Builds an attached process with a fresh id, dated 59 seconds before the current UTC time.
// Callers pass a real pid when the card's liveness check matters, and a dummy one when only the
// shown name is read.
AttachedProcess attached(qint32 pid, const QString &name, const QString &command = {})
{
    AttachedProcess process;
    process.id = QUuid::createUuid();
    process.pid = pid;
    process.name = name;
    process.command = command;
    process.attachedAt = QDateTime::currentDateTimeUtc().addSecs(-59);
    return process;
}

// Host and port stay optional, so a peer given std::nullopt as its host has no address to act on,
// which the button and menu tests rely on.
RemotePeer peer(const QString &name, std::optional<QString> host, std::optional<quint16> port)
{
    RemotePeer p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.hostname = std::move(host);
    p.port = port;
    return p;
}

// The resolver passed to managerParts calls its handler at once with std::nullopt, so every lookup
// ends immediately with no result.
std::unique_ptr<RemoteSessionManager> manager()
{
    return std::make_unique<RemoteSessionManager>(
        managerParts([](const QString &, QObject *, ResolveConnect::ResolveHandler done) { done(std::nullopt); }));
}

// Reduced motion is on, no LAN host is reported, and attached cards check every 50 ms, which keeps
// the QTRY waits below short.
DashboardView::Options options()
{
    DashboardView::Options o;
    o.reduceMotion = [] { return true; };
    o.lanHost = [] { return std::optional<QString>(); };
    o.attachedIntervalMs = 50;
    return o;
}

} // namespace

// Each row gives the stored name, the command and the name a card must show. The rows expect the
// last path segment of the name, and an empty name when the name ends in a slash. For a command
// under DerivedData they expect the folder after it up to its hyphen (Shop-abcdef gives Shop), in
// place of the name App.
void TestDashboardSections::attachedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("shown");
    QTest::newRow("path") << "/usr/local/bin/node" << "node server.js" << "node";
    QTest::newRow("plain") << "postgres" << "postgres -D data" << "postgres";
    QTest::newRow("ends in a slash") << "tools/" << "" << "";
    QTest::newRow("build product") << "App" << "/home/me/DerivedData/Shop-abcdef/Build/App" << "Shop";
}

void TestDashboardSections::attachedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, command);
    QFETCH(QString, shown);
    QCOMPARE(AttachedProcessCard::displayName(attached(1, name, command)), shown);
}

void TestDashboardSections::attachedCardWatchesItsProcess()
{
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QVERIFY(sleeper.waitForStarted());
    // The card watches the pid of a real sleep child, which stays alive for 300 seconds unless
    // killed.
    const qint32 pid = qint32(sleeper.processId());
    AttachedProcessCard card(attached(pid, QStringLiteral("/bin/sleep")), {}, nullptr, 50);
    QVERIFY(!card.isChecking()); // only while on screen
    card.show();
    QVERIFY(card.isChecking());
    // At least two checks must pass, which shows the check repeats rather than running once on
    // show.
    QTRY_VERIFY(card.checks() >= 2);
    QVERIFY(card.alive());
    card.hide();
    QVERIFY(!card.isChecking());
    // Shown again before the kill, so a running check is there to notice the process going.
    card.show();
    sleeper.kill();
    // waitForFinished reaps the child, so its pid no longer names a live process when the card
    // next checks.
    QVERIFY(sleeper.waitForFinished());
    // Gone for good: red, and no more checks.
    QTRY_VERIFY_WITH_TIMEOUT(!card.alive(), 30000);
    QVERIFY(!card.isChecking());
    card.hide();
    // Hiding and showing again does not restart the checks of a card already found gone.
    card.show();
    QVERIFY(!card.isChecking());

    // A process of another user (pid 1 when not root) is alive, not gone.
    AttachedProcessCard init(attached(1, QStringLiteral("init")), {}, nullptr, 20);
    // This card uses a 20 ms interval and must keep checking, since pid 1 is never reported gone.
    init.show();
    QTRY_VERIFY(init.checks() >= 2);
    QVERIFY(init.alive());
    QVERIFY(init.isChecking());
}

void TestDashboardSections::attachedCardDetaches()
{
    DazivState state;
    // Both entries use the test's own pid, so each card's liveness check finds a running process.
    const AttachedProcess process = attached(qint32(QCoreApplication::applicationPid()), QStringLiteral("/usr/bin/node"));
    AttachedProcess second = process;
    // The copy gets its own id and a port, which makes it a separate entry stored next to the
    // first.
    second.id = QUuid::createUuid();
    second.port = 5173;
    state.runs().attachedProcesses().append(process);
    state.runs().attachedProcesses().append(second);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    QCOMPARE(view.list()->attachedCards().size(), 2);
    // Cards follow the store's append order, so index 1 is the copy.
    AttachedProcessCard *card = view.list()->attachedCards().at(1);
    QCOMPARE(card->findChildren<QWidget *>().size() > 0, true);
    ActionButton *detach = card->findChild<ActionButton *>(QStringLiteral("attached-detach"));
    // The button's name is built from the shown name, the last segment of /usr/bin/node.
    QCOMPARE(detach->accessibleName(), QStringLiteral("Detach node"));
    detach->click();
    // Clicking only reports the id through the actions. The card stays until the store itself
    // drops the entry, which the next line does.
    QCOMPARE(log.calls, QStringList{"detach " + second.id.toString()});
    state.runs().attachedProcesses().remove(second.id);
    QTRY_COMPARE(view.list()->attachedCards().size(), 1);
    state.runs().attachedProcesses().remove(process.id);
    QTRY_VERIFY(view.list()->attachedCards().isEmpty());
    // With no services and no attached cards left, the list falls back to its empty text.
    QVERIFY(view.list()->emptyText()->isVisible());
}

void TestDashboardSections::pinnedPeersFollowTheStore()
{
    DazivState state;
    std::unique_ptr<RemoteSessionManager> remote = manager();
    ActionLog log;
    DashboardActions actions = log.actions();
    actions.remote = remote.get();
    DashboardView view(state, actions, options());
    // Browsing does not start when the view is constructed, only when it is first shown.
    QVERIFY(!remote->isBrowsing());
    view.show();
    // Looking for peers starts with the page, and a second showing starts nothing new.
    QVERIFY(remote->isBrowsing());
    view.hide();
    // Hiding leaves browsing running.
    QVERIFY(remote->isBrowsing());
    view.show();
    QVERIFY(view.list()->peerRows().isEmpty());

    // Markup and an ampersand in the name show whether the row passes the text through unchanged
    // instead of interpreting it.
    const RemotePeer studio = peer(QStringLiteral("<b>Studio</b> & co"), QStringLiteral("studio.local"), 5900);
    remote->peerStore().pin(studio);
    QTRY_COMPARE(view.list()->peerRows().size(), 1);
    RemotePeerRow *row = view.list()->peerRows().at(0);
    QCOMPARE(row->accessibleName(), studio.name); // as plain text
    // Unpinning from the row's menu drops it and writes the peers file.
    row->unpin();
    QTRY_VERIFY(view.list()->peerRows().isEmpty());
    // The store's own pinned list must be empty, not only the view.
    QVERIFY(remote->peerStore().pinnedIds().isEmpty());
    QFile file(remote->peerStore().filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The saved file must no longer hold a pinned array with a first entry in it.
    QVERIFY(!file.readAll().contains("pinned\": [\""));
}

void TestDashboardSections::peerButtonsFollowTheAddress()
{
    std::unique_ptr<RemoteSessionManager> remote = manager();
    QStringList calls;
    DashboardActions actions;
    actions.remote = remote.get();
    actions.closePopover = [&] { calls << QStringLiteral("close"); };
    actions.diagnosePeer = [&](const RemotePeer &p) { calls << QStringLiteral("diagnose %1:%2").arg(*p.hostname).arg(*p.port); };
    // Both rows get a predicate that always returns true, which the opacity checks below treat as
    // reduced motion.
    RemotePeerRow addressable(peer(QStringLiteral("studio"), QStringLiteral("studio.local"), 5900), actions, [] { return true; });
    RemotePeerRow bare(peer(QStringLiteral("laptop"), std::nullopt, 5900), actions, [] { return true; });
    addressable.show();
    bare.show();
    // Each button's accessible name ends with the peer's name, so a reader can tell which peer it
    // acts on.
    for (PeerActionButton *button : addressable.buttons()) {
        QVERIFY(button->isEnabled());
        QVERIFY(button->accessibleName().endsWith(QStringLiteral(" studio")));
    }
    // With no hostname, every button of the bare row is disabled even though it has a port.
    for (PeerActionButton *button : bare.buttons())
        QVERIFY(!button->isEnabled());
    // Only a row without a usable button is a Tab stop of its own.
    QCOMPARE(bare.focusPolicy(), Qt::TabFocus);
    QCOMPARE(addressable.focusPolicy(), Qt::NoFocus);
    // Hidden until the pointer comes, at once under reduced motion.
    QCOMPARE(addressable.buttonsOpacity(), 0.0);
    // An enter event sent straight to the row acts as the pointer arriving. Under reduced motion
    // the opacity goes to 1.0 with no animation in between.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&addressable, &enter);
    QCOMPARE(addressable.buttonsOpacity(), 1.0);
    // Button 2 is the diagnose button. The popover is closed first, then diagnosePeer gets the
    // peer, whose host and port the lambda dereferences.
    addressable.buttons().at(2)->click();
    QCOMPARE(calls, (QStringList{"close", "diagnose studio.local:5900"}));
    // Diagnosing the bare row records nothing, so calls keeps its two entries and the lambda never
    // reads the empty hostname.
    bare.diagnose();
    QCOMPARE(calls.size(), 2);
}

void TestDashboardSections::peerMenuOpensFromTheKeyboard_data()
{
    // Four rows: the Menu key and Shift+F10, each sent to an addressable row's first button and to
    // a bare row, whose row itself takes the focus.
    QTest::addColumn<bool>("addressable");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    for (bool addressable : {true, false}) {
        const char *where = addressable ? "on a button" : "on the row";
        QTest::newRow(qPrintable(QStringLiteral("menu key, %1").arg(QLatin1String(where))))
            << addressable << int(Qt::Key_Menu) << Qt::KeyboardModifiers();
        QTest::newRow(qPrintable(QStringLiteral("Shift+F10, %1").arg(QLatin1String(where))))
            << addressable << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier);
    }
}

void TestDashboardSections::peerMenuOpensFromTheKeyboard()
{
    QFETCH(bool, addressable);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    std::unique_ptr<RemoteSessionManager> remote = manager();
    const RemotePeer pinned = addressable ? peer(QStringLiteral("studio"), QStringLiteral("studio.local"), 5900)
                                          : peer(QStringLiteral("laptop"), std::nullopt, 5900);
    remote->peerStore().pin(pinned);
    DashboardActions actions;
    actions.remote = remote.get();
    RemotePeerRow row(pinned, actions, [] { return true; });
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    // A bare row has no enabled button, so the row is the Tab stop and gets the key itself.
    QWidget *target = addressable ? static_cast<QWidget *>(row.buttons().at(0)) : &row;
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key(key), modifiers);
    // The menu is looked up among the row's children, so the row must own it whichever widget had
    // the focus.
    QMenu *menu = row.findChild<QMenu *>();
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    // The menu's single action unpins. Triggering it empties the store's pinned ids at once, with
    // no wait.
    QCOMPARE(menu->actions().size(), 1);
    menu->actions().first()->trigger();
    QVERIFY(remote->peerStore().pinnedIds().isEmpty());
}

void TestDashboardSections::handOffNeedsAViewer()
{
    DazivState state;
    std::unique_ptr<RemoteSessionManager> remote = manager();
    remote->peerStore().pin(peer(QStringLiteral("studio"), QStringLiteral("studio.local"), 5900));
    DashboardActions actions;
    actions.remote = remote.get();
    bool viewer = false;
    // The check answers at once with whatever viewer holds when it is asked.
    actions.vncHandlerCheck = [&viewer](QObject *, std::function<void(bool)> done) { done(viewer); };
    DashboardView view(state, actions, options());
    view.show();
    QTRY_COMPARE(view.list()->peerRows().size(), 1);
    // Button 1 of the peer's row is the hand-off button.
    PeerActionButton *handOff = view.list()->peerRows().at(0)->buttons().at(1);
    QVERIFY(!handOff->isEnabled());
    QCOMPARE(handOff->toolTip(), QStringLiteral("No VNC viewer is set up to open vnc:// addresses"));
    viewer = true;
    // Hiding and showing again asks the check afresh. Since it answers synchronously, the button
    // is enabled right after show with no wait.
    view.hide();
    view.show();
    QVERIFY(handOff->isEnabled());
    QCOMPARE(handOff->toolTip(), QStringLiteral("Open in VNC Viewer"));
}

ZORLA_TEST(TestDashboardSections)
#include "tst_DashboardSections.moc"
