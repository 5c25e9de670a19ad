/*
 * Qt Test suite that drives the Developer APIs settings tab through its widgets, found by object
 * name, and checks the effects on stored settings, the fixture's API server, the clipboard and the
 * pane's result label. `init` builds a fresh `SettingsFixture` before each test function and data
 * row, and `cleanup` drops it. `pane()` builds and shows a new tab from that fixture's context,
 * and `child<T>()` finds its widgets. Test-button rows point the pane at the fixture's own server,
 * at an unused port, or at a `CannedServer` that plays some other HTTP server on loopback.
 * `initTestCase` skips the whole suite when no private network can be entered.
 */
#include "SettingsFixture.h"
#include "api/ApiToken.h"
#include "common/HttpClient.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "platform/Graphemes.h"
#include "settings/CopyConfirmation.h"
#include "settings/SettingsLabel.h"
#include "settings/general/AssistantPrompts.h"
#include "settings/general/DeveloperAPIsSettingsTab.h"
#include "settings/general/PromptViewerSheet.h"
#include "widgets/Palette.h"
#include "widgets/PillButton.h"
#include "widgets/SwitchToggle.h"

#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

// Registering the pointer type lets a `Preference<bool>` address travel through a `QTest` data
// column and come back out through `QFETCH`.
Q_DECLARE_METATYPE(const Preference<bool> *)

using Prompt = DeveloperAPIsSettingsTab::Prompt;

namespace {

// A loopback server that answers every request with the same bytes, or
// never answers.
class CannedServer : public QTcpServer
{
public:
    // The reply is kept unchanged for every connection, so one server instance serves a whole data
    // row.
    explicit CannedServer(QByteArray reply)
        : m_reply(std::move(reply))
    {
        // One `newConnection` signal can stand for several queued sockets, so the loop drains them
        // all; each socket owns its own `readyRead` handler.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Each read chunk must hold the blank line that ends the headers before
                    // anything is sent. An empty reply never sends at all, which makes the silent
                    // server that lets the client's time-out expire.
                    if (!socket->readAll().contains("\r\n\r\n") || m_reply.isEmpty())
                        return;
                    socket->write(m_reply);
                    // Closing after the write matches the `Connection: close` header, so the
                    // client can treat the end of the stream as the end of the body.
                    socket->disconnectFromHost();
                });
            }
        });
    }

private:
    QByteArray m_reply;
};

// Builds a minimal HTTP/1.1 JSON response with the same reason phrase for every status.
// `Content-Length` is taken from the body, e.g. a body of `[true]` gives `Content-Length: 6`.
QByteArray httpReply(int status, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

// The API pane against the program's own HTTP server on loopback.
class TestDeveloperAPIsPane : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Each test function, and each data row of it, starts from a new fixture, so stored settings
    // and server state never leak between rows.
    void init() { m_f = std::make_unique<SettingsFixture>(); }
    void cleanup() { m_f.reset(); }
    void firstRunShowsTheDefaults();
    void switchesTakeEffectAtOnce_data();
    void switchesTakeEffectAtOnce();
    void applyIsEnabledOnlyForANewWholeNumber_data();
    void applyIsEnabledOnlyForANewWholeNumber();
    void applyStoresOnlyPortsInRange_data();
    void applyStoresOnlyPortsInRange();
    void appliedPortMovesTheListener();
    void unappliedTextIsGoneWhenThePaneComesBack();
    void testReportsWhatAnswered_data();
    void testReportsWhatAnswered();
    void copyPutsExactlyTheBaseURL();
    void promptsCarryTheStoredPort_data();
    void promptsCarryTheStoredPort();
    void copyConfirmationResetsOncePerFirstCopy();
    void viewShowsTheFilledPromptEachTimeAfresh();
    void tokenIsShownCopiedAndRenewed();

private:
    // Builds a new tab; see the definition below.
    DeveloperAPIsSettingsTab *pane();
    template <typename T>
    T *child(const char *name)
    {
        // On a missing name this returns null after the warning, so the warning names the object
        // the caller then failed to use.
        T *found = m_pane->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qWarning("no child %s", name);
        return found;
    }

    // Fixture whose `context()` feeds each new pane and whose delegate owns the API server the
    // tests inspect.
    std::unique_ptr<SettingsFixture> m_f;
    // The pane under test, replaced whenever `pane()` is called again within one test.
    std::unique_ptr<DeveloperAPIsSettingsTab> m_pane;
};

void TestDeveloperAPIsPane::initTestCase()
{
    // The server listens on every interface: keep it inside a network of
    // its own.
    const QString why = ApiTest::enterPrivateNetwork();
    // A non-empty reason means no private network was available, and every test in the suite is
    // skipped with that reason.
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

DeveloperAPIsSettingsTab *TestDeveloperAPIsPane::pane()
{
    // The new tab is built before the assignment destroys the previous one, so a second call
    // yields a pane that read its state afresh from settings.
    m_pane = std::make_unique<DeveloperAPIsSettingsTab>(m_f->context());
    m_pane->resize(600, 900);
    // Showing is required because `isVisible` on a child is false while its top-level widget is
    // hidden.
    m_pane->show();
    return m_pane.get();
}

void TestDeveloperAPIsPane::firstRunShowsTheDefaults()
{
    pane();
    for (const char *name : {"api-switch-manageEnabled", "api-switch-logsEnabled", "api-switch-remoteEnabled"})
        QVERIFY(!child<SwitchToggle>(name)->isChecked());
    QCOMPARE(child<QLineEdit>("api-port")->text(), QStringLiteral("19877"));
    QCOMPARE(child<QLabel>("api-base-url")->text(), QStringLiteral("http://127.0.0.1:19877/v1"));
    QVERIFY(child<QLabel>("api-openapi-hint")->text().contains(QStringLiteral("http://127.0.0.1:19877/v1")));
    QVERIFY(!child<QPushButton>("api-apply")->isEnabled());
    QVERIFY(!child<QPushButton>("api-test")->isEnabled());
    QVERIFY(!child<QWidget>("api-test-box")->isVisible());
    QVERIFY(!m_f->delegate.apiServer()->isListening());
    // The defaults are only displayed: nothing is written to settings until something is applied.
    QVERIFY(!AppSettings::contains(Preferences::apiPort));
}

void TestDeveloperAPIsPane::switchesTakeEffectAtOnce_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<const Preference<bool> *>("preference");
    QTest::newRow("management") << "manageEnabled" << &Preferences::apiManageEnabled;
    QTest::newRow("logs") << "logsEnabled" << &Preferences::apiLogsEnabled;
    QTest::newRow("remote and network") << "remoteEnabled" << &Preferences::apiRemoteEnabled;
}

void TestDeveloperAPIsPane::switchesTakeEffectAtOnce()
{
    QFETCH(QString, key);
    QFETCH(const Preference<bool> *, preference);
    // Storing a port first makes the listener bind a known number that the snapshot can be checked
    // against.
    AppSettings::setValue(Preferences::apiPort, 18301);
    pane();
    auto *toggle = m_pane->findChild<SwitchToggle *>(QStringLiteral("api-switch-") + key);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // A click writes the preference at once, stored as the text "true".
    QCOMPARE(AppSettings::text(*preference).value_or(QString()), QStringLiteral("true"));
    ZorlaAPIServer *server = m_f->delegate.apiServer();
    QVERIFY(server->isListening());
    // The snapshot is taken by value, and only the flag of the clicked switch is on.
    const ZorlaAPIServer::Snapshot on = *server->activeSnapshot();
    QCOMPARE(on.port, 18301);
    QCOMPARE(on.manageEnabled, key == QLatin1String("manageEnabled"));
    QCOMPARE(on.logsEnabled, key == QLatin1String("logsEnabled"));
    QCOMPARE(on.remoteEnabled, key == QLatin1String("remoteEnabled"));
    // With a switch on, the Test button becomes usable.
    QVERIFY(child<QPushButton>("api-test")->isEnabled());
    // Space flips it back, as a keyboard user would.
    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    QCOMPARE(AppSettings::text(*preference).value_or(QString()), QStringLiteral("false"));
    // Turning the only switch back off stops the listener and disables Test again.
    QVERIFY(!server->isListening());
    QVERIFY(!child<QPushButton>("api-test")->isEnabled());
}

void TestDeveloperAPIsPane::applyIsEnabledOnlyForANewWholeNumber_data()
{
    // Apply is enabled only for a whole number different from the stored 19877, optionally with a
    // minus sign. Range is not checked here: 80, 70000 and -1 enable it and are refused only on
    // apply. A plus-signed copy of the stored port, spaces, Arabic-Indic digits and a value too
    // large for 64 bits all leave it disabled.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("letters") << "abc" << false;
    QTest::newRow("leading space") << " 8080" << false;
    QTest::newRow("trailing space") << "8080 " << false;
    QTest::newRow("plus and the stored port") << "+19877" << false;
    QTest::newRow("the stored port") << "19877" << false;
    QTest::newRow("sign alone") << "-" << false;
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << false;
    QTest::newRow("other digits") << QString::fromUtf8("٨٠٨٠") << false;
    QTest::newRow("new port") << "8080" << true;
    QTest::newRow("below range") << "80" << true;
    QTest::newRow("above range") << "70000" << true;
    QTest::newRow("negative") << "-1" << true;
}

void TestDeveloperAPIsPane::applyIsEnabledOnlyForANewWholeNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    pane();
    auto *port = child<QLineEdit>("api-port");
    port->clear();
    // Typed where the test can type it; other digits are pasted.
    bool ascii = true;
    // Only ASCII goes through `QTest::keyClicks`, so the field's key handling runs for those rows;
    // anything else is inserted directly.
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(port, text);
    else
        port->insert(text);
    // The field must hold exactly what was entered, so Apply's state is judged on the unaltered
    // text and not on text a validator trimmed.
    QCOMPARE(port->text(), text);
    QCOMPARE(child<QPushButton>("api-apply")->isEnabled(), enabled);
}

void TestDeveloperAPIsPane::applyStoresOnlyPortsInRange_data()
{
    // The accepted range is 1024 to 65535 inclusive; each bound and its neighbour outside it get a
    // row.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("stored");
    QTest::newRow("lowest") << "1024" << true;
    QTest::newRow("highest") << "65535" << true;
    QTest::newRow("one below") << "1023" << false;
    QTest::newRow("one above") << "65536" << false;
    QTest::newRow("privileged") << "80" << false;
    QTest::newRow("negative") << "-1" << false;
}

void TestDeveloperAPIsPane::applyStoresOnlyPortsInRange()
{
    QFETCH(QString, text);
    QFETCH(bool, stored);
    pane();
    auto *port = child<QLineEdit>("api-port");
    port->setText(text);
    QTest::mouseClick(child<QPushButton>("api-apply"), Qt::LeftButton);
    QCOMPARE(AppSettings::contains(Preferences::apiPort), stored);
    // Rejected text stays in the field for correction instead of being reset.
    QCOMPARE(port->text(), text);
    QCOMPARE(child<QWidget>("api-port-error")->isVisible(), !stored);
    // The base URL always follows the stored port, so a refused value keeps showing 19877.
    const QString shownPort = stored ? text : QStringLiteral("19877");
    QCOMPARE(child<QLabel>("api-base-url")->text(), QStringLiteral("http://127.0.0.1:%1/v1").arg(shownPort));
    if (stored) {
        // The stored value matches the parsed text, e.g. "65535" stores 65535.
        QCOMPARE(AppSettings::value(Preferences::apiPort), text.toLongLong());
        // After storing, the field equals the stored port, which disables Apply again.
        QVERIFY(!child<QPushButton>("api-apply")->isEnabled());
    } else {
        // Correcting the text takes the warning away.
        QTest::keyClick(port, Qt::Key_Backspace);
        QVERIFY(!child<QWidget>("api-port-error")->isVisible());
    }
}

void TestDeveloperAPIsPane::appliedPortMovesTheListener()
{
    AppSettings::setValue(Preferences::apiPort, 18311);
    pane();
    // Turning a switch on starts the listener on the stored 18311.
    QTest::mouseClick(child<SwitchToggle>("api-switch-manageEnabled"), Qt::LeftButton);
    QCOMPARE(m_f->delegate.apiServer()->activeSnapshot()->port, 18311);
    auto *port = child<QLineEdit>("api-port");
    // Selecting everything first makes the typed digits replace "18311" rather than append to it.
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("18312"));
    // Return applies like the button.
    QTest::keyClick(port, Qt::Key_Return);
    // Applying a new port while the listener runs moves it to the new port.
    QCOMPARE(m_f->delegate.apiServer()->activeSnapshot()->port, 18312);
    QCOMPARE(child<QLabel>("api-base-url")->text(), QStringLiteral("http://127.0.0.1:18312/v1"));
    // The spy is attached before the click so that a quickly emitted `testFinished` cannot be
    // missed.
    QSignalSpy finished(m_pane.get(), &DeveloperAPIsSettingsTab::testFinished);
    QTest::mouseClick(child<QPushButton>("api-test"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    // The result reports the live server's flags: manage on, logs off.
    QCOMPARE(child<QLabel>("api-test-result")->text(), QStringLiteral("✓ Reachable. manage=true logs=false"));
}

void TestDeveloperAPIsPane::unappliedTextIsGoneWhenThePaneComesBack()
{
    pane();
    child<QLineEdit>("api-port")->setText(QStringLiteral("8080"));
    pane();
    // The second pane shows the stored default, not the 8080 that was typed but never applied.
    QCOMPARE(child<QLineEdit>("api-port")->text(), QStringLiteral("19877"));
}

void TestDeveloperAPIsPane::testReportsWhatAnswered_data()
{
    // "own" turns on the fixture's server at 18321, and "none" leaves 18321 with no listener.
    // "silent" and "canned" run a `CannedServer` that never answers or answers with `reply`.
    // Success needs a 2xx status and a JSON object whose "ok" is the boolean true. Each flag shows
    // true only for a JSON true, so `"logs":"yes"` reads as `logs=false`.
    QTest::addColumn<QString>("server"); // "own", "canned", "none", "silent"
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected"); // exact, or a prefix ending in "*"
    QTest::newRow("own server, logs only") << "own" << QByteArray() << "✓ Reachable. manage=false logs=true";
    QTest::newRow("nothing listens") << "none" << QByteArray() << "✗ *";
    QTest::newRow("no answer within the time-out") << "silent" << QByteArray() << "✗ The request timed out.";
    QTest::newRow("not ok") << "canned" << httpReply(200, R"({"ok":false,"manage":true})") << "✗ Unexpected response";
    QTest::newRow("ok as text") << "canned" << httpReply(200, R"({"ok":"true"})") << "✗ Unexpected response";
    QTest::newRow("error status with ok") << "canned" << httpReply(500, R"({"ok":true})") << "✗ Unexpected response";
    QTest::newRow("refused with ok") << "canned" << httpReply(403, R"({"ok":true})") << "✗ Unexpected response";
    QTest::newRow("not JSON") << "canned" << httpReply(200, "<html></html>") << "✗ Unexpected response";
    QTest::newRow("JSON array") << "canned" << httpReply(200, "[true]") << "✗ Unexpected response";
    QTest::newRow("other server, ok") << "canned" << httpReply(200, R"({"ok":true,"manage":true,"logs":"yes"})")
                                      << "✓ Reachable. manage=true logs=false";
}

void TestDeveloperAPIsPane::testReportsWhatAnswered()
{
    QFETCH(QString, server);
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    std::unique_ptr<CannedServer> canned;
    // "own" and "none" share this fixed port; the canned rows replace it with the one the system
    // assigns.
    quint16 port = 18321;
    if (server == QLatin1String("canned") || server == QLatin1String("silent")) {
        canned = std::make_unique<CannedServer>(reply);
        // Port 0 lets the system choose a free loopback port, so parallel runs do not collide.
        QVERIFY(canned->listen(QHostAddress::LocalHost, 0));
        port = canned->serverPort();
    }
    AppSettings::setValue(Preferences::apiPort, port);
    if (server == QLatin1String("own")) {
        pane();
        QTest::mouseClick(child<SwitchToggle>("api-switch-logsEnabled"), Qt::LeftButton);
    } else {
        // A switch is on as stored, but nothing applied it: the port is
        // another server's, or nobody's.
        AppSettings::setValue(Preferences::apiManageEnabled, true);
        pane();
    }
    QSignalSpy finished(m_pane.get(), &DeveloperAPIsSettingsTab::testFinished);
    QTest::mouseClick(child<QPushButton>("api-test"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    const QString shown = child<QLabel>("api-test-result")->text();
    // For a refused connection the wording after "✗ " varies, so only the prefix is compared. A
    // length above 2 requires some reason to follow the mark and space.
    if (expected.endsWith(QLatin1Char('*'))) {
        QVERIFY2(shown.startsWith(expected.chopped(1)), qPrintable(shown));
        QVERIFY(shown.size() > 2);
    } else {
        QCOMPARE(shown, expected);
    }
    QVERIFY(child<QWidget>("api-test-box")->isVisible());
    // Success is green, everything else red.
    const bool green = expected.startsWith(QStringLiteral("✓"));
    const QColor color = child<QLabel>("api-test-result")->palette().color(QPalette::WindowText);
    const QPalette palette = child<QWidget>("api-test-box")->palette();
    // The expected colour is resolved against the box's palette, the same way the label's colour
    // was derived from it.
    QCOMPARE(color, (green ? Palette::green() : Palette::red()).resolve(palette));
}

void TestDeveloperAPIsPane::copyPutsExactlyTheBaseURL()
{
    AppSettings::setValue(Preferences::apiPort, 8080);
    pane();
    // Seeding the clipboard ensures a copy that did nothing cannot pass on leftover text.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(child<QWidget>("api-copy-url"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://127.0.0.1:8080/v1"));
}

void TestDeveloperAPIsPane::promptsCarryTheStoredPort_data()
{
    // `name` is the object-name suffix of the copy button; `address` is the endpoint the prompt
    // must contain, with `%1` for the port.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::newRow("management") << "manage" << "http://127.0.0.1:%1/v1/manage";
    QTest::newRow("logs") << "logs" << "http://127.0.0.1:%1/v1/logs";
}

void TestDeveloperAPIsPane::promptsCarryTheStoredPort()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    pane();
    const Prompt prompt = name == QLatin1String("manage") ? Prompt::management : Prompt::logs;
    // Shortening the confirmation to 50 ms lets the label revert well inside the wait below.
    m_pane->promptConfirmation(prompt)->setIntervalMs(50);
    auto *copy = m_pane->findChild<PillButton *>(QStringLiteral("api-copy-prompt-") + name);
    auto *other = m_pane->findChild<PillButton *>(name == QLatin1String("manage") ? QStringLiteral("api-copy-prompt-logs")
                                                                                 : QStringLiteral("api-copy-prompt-manage"));
    QTest::mouseClick(copy, Qt::LeftButton);
    QString copied = QGuiApplication::clipboard()->text();
    QVERIFY(copied.contains(address.arg(19877)));
    QVERIFY(!copied.contains(QStringLiteral("{{PORT}}")));
    // The prompt text targets the Linux tray app, with no macOS wording.
    QVERIFY(copied.contains(QStringLiteral("Linux desktop tray app")));
    QVERIFY(!copied.contains(QStringLiteral("macOS")));
    QCOMPARE(copy->label(), QStringLiteral("Copied"));
    QCOMPARE(copy->look().leading, QStringLiteral("checkmark"));
    // Each prompt has its own confirmation, so copying one leaves the other button's label alone.
    QCOMPARE(other->label(), QStringLiteral("Copy prompt"));
    QTRY_COMPARE_WITH_TIMEOUT(copy->label(), QStringLiteral("Copy prompt"), 30000);
    QCOMPARE(copy->look().leading, QStringLiteral("doc.on.doc"));

    // Typed but not applied: the prompts keep the stored port.
    auto *port = child<QLineEdit>("api-port");
    port->setText(QStringLiteral("8080"));
    QTest::mouseClick(copy, Qt::LeftButton);
    // Text typed but not applied does not reach the prompts; they still carry 19877.
    QVERIFY(QGuiApplication::clipboard()->text().contains(address.arg(19877)));
    QTest::mouseClick(child<QPushButton>("api-apply"), Qt::LeftButton);
    QTest::mouseClick(copy, Qt::LeftButton);
    copied = QGuiApplication::clipboard()->text();
    QVERIFY(copied.contains(address.arg(8080)));
    QVERIFY(!copied.contains(QStringLiteral("19877")));
    // The filled text is the fixed text with the port, nothing else changed.
    const QString fixed = prompt == Prompt::management ? AssistantPrompts::managementAPIPrompt()
                                                       : AssistantPrompts::logsAPIPrompt();
    // Filling is a plain replacement of every `{{PORT}}` marker, with no other change to the text.
    QCOMPARE(copied, QString(fixed).replace(QStringLiteral("{{PORT}}"), QStringLiteral("8080")));
    // The management prompt holds 3 markers and the logs prompt 4, so a partial replacement would
    // fail the comparison above.
    QCOMPARE(fixed.count(QStringLiteral("{{PORT}}")), prompt == Prompt::management ? 3 : 4);
    if (prompt == Prompt::management)
        QVERIFY(fixed.contains(QStringLiteral("\"command\":     \"journalctl -f\",")));
}

void TestDeveloperAPIsPane::copyConfirmationResetsOncePerFirstCopy()
{
    CopyConfirmation confirmation;
    // Both triggers below fall within one 50 ms interval.
    confirmation.setIntervalMs(50);
    QSignalSpy changes(&confirmation, &CopyConfirmation::changed);
    confirmation.trigger();
    // A second trigger while on starts a second reset but emits no new change.
    confirmation.trigger();
    QVERIFY(confirmation.isOn());
    // Timers of one interval fire in the order they were started: when this
    // one fires, both resets have run.
    bool bothRan = false;
    // This timer has the same interval and starts after both resets, so by the time it fires both
    // resets have run.
    QTimer::singleShot(50, &confirmation, [&bothRan] { bothRan = true; });
    QTRY_VERIFY_WITH_TIMEOUT(bothRan, 30000);
    // The first reset turned it off; the second found it off already.
    QVERIFY(!confirmation.isOn());
    // Exactly two changes: on at the first trigger, off at the first reset. The second reset,
    // finding it already off, emits nothing.
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(1).at(0).toBool(), false);
}

void TestDeveloperAPIsPane::viewShowsTheFilledPromptEachTimeAfresh()
{
    pane();
    auto *view = child<PillButton>("api-view-prompt-manage");
    // Viewing needs no switch on; the prompt is shown while the API is off.
    QVERIFY(!child<SwitchToggle>("api-switch-manageEnabled")->isChecked());
    QTest::mouseClick(view, Qt::LeftButton);
    // A `QPointer` turns null once the sheet is deleted, which is how its closing is detected
    // below.
    QPointer<PromptViewerSheet> first = m_pane->presentedPrompt();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->windowTitle(), QStringLiteral("Management API prompt"));
    const QString filled = AssistantPrompts::withPort(AssistantPrompts::managementAPIPrompt(), 19877);
    QCOMPARE(first->prompt(), filled);
    QCOMPARE(first->textView()->toPlainText(), filled);
    // A count is grouped the English way ("7,816 characters").
    QCOMPARE(first->countLabel()->text(),
             QStringLiteral("%1 characters").arg(QLocale(QLocale::English).toString(qint64(Graphemes::count(filled)))));
    QCOMPARE(first->size(), QSize(720, 640));
    QTest::keyClick(first, Qt::Key_Return);
    // Return closes the sheet, and the sheet is then deleted.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 30000);
    // The pane forgets a closed sheet, so the next View presents a new one.
    QCOMPARE(m_pane->presentedPrompt(), nullptr);
    QTest::mouseClick(child<PillButton>("api-view-prompt-logs"), Qt::LeftButton);
    QVERIFY(m_pane->presentedPrompt());
    QCOMPARE(m_pane->presentedPrompt()->windowTitle(), QStringLiteral("Logs API prompt"));
}

void TestDeveloperAPIsPane::tokenIsShownCopiedAndRenewed()
{
    pane();
    auto *field = child<QLineEdit>("api-token");
    const QByteArray token = ApiToken::current();
    // The token is 64 bytes, shown in the field as Latin-1 text.
    QCOMPARE(token.size(), 64);
    QCOMPARE(field->text(), QString::fromLatin1(token));
    // The token starts masked until Show is pressed.
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QVERIFY(!child<QWidget>("api-token-problem")->isVisible());
    QTest::mouseClick(child<QPushButton>("api-token-show"), Qt::LeftButton);
    QCOMPARE(field->echoMode(), QLineEdit::Normal);
    QCOMPARE(child<QPushButton>("api-token-show")->text(), QStringLiteral("Hide token"));
    // Copy puts the raw token on the clipboard whatever the echo mode.
    QTest::mouseClick(child<QPushButton>("api-token-copy"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(token));

    // Cancelled, nothing changes.
    QTest::mouseClick(child<QPushButton>("api-token-renew"), Qt::LeftButton);
    // Renewing first asks a question, found by its object name as a child of the pane.
    auto *question = m_pane->findChild<QMessageBox *>(QStringLiteral("api-token-renew-question"));
    QVERIFY(question);
    question->button(QMessageBox::Cancel)->click();
    QCOMPARE(ApiToken::current(), token);
    // Deferred deletions are processed here so that the cancelled question is gone and the lookup
    // below finds only the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QTest::mouseClick(child<QPushButton>("api-token-renew"), Qt::LeftButton);
    question = m_pane->findChild<QMessageBox *>(QStringLiteral("api-token-renew-question"));
    QVERIFY(question);
    QAbstractButton *make = nullptr;
    // The confirming button is picked by its accept role rather than by its label.
    for (QAbstractButton *button : question->buttons()) {
        if (question->buttonRole(button) == QMessageBox::AcceptRole)
            make = button;
    }
    QVERIFY(make);
    make->click();
    // Renewal produces a new 64-byte token and shows it in the field at once.
    const QByteArray renewed = ApiToken::current();
    QCOMPARE(renewed.size(), 64);
    QVERIFY(renewed != token);
    QCOMPARE(field->text(), QString::fromLatin1(renewed));
    // In force at once: the old one is refused, the new one taken.
    QVERIFY(!ApiToken::matches(token));
    QVERIFY(ApiToken::matches(renewed));
}

ZORLA_TEST(TestDeveloperAPIsPane)
#include "tst_DeveloperAPIsPane.moc"
