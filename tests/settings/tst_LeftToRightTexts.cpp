#include "SettingsFixture.h"
#include "common/DrawnText.h"
#include "common/TestMain.h"
#include "entry/LayoutDirectionFollower.h"
#include "l10n/TextLookup.h"
#include "settings/SettingsView.h"
#include "settings/remote/RemoteSettingsTab.h"
#include "state/ConfigModel.h"
#include "state/DazivState.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

// In Arabic and Hebrew what the user must read exactly — a service's command
// and folder, a rule's pattern, a host typed in — is drawn left to right as
// written, whole, and cut at its right end; the panes around it turn.
class TestLeftToRightTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_f = std::make_unique<SettingsFixture>(); }
    void cleanup();
    void settingsShowThemAsWritten_data();
    void settingsShowThemAsWritten();

private:
    std::unique_ptr<SettingsFixture> m_f;
};

namespace {

const QChar isolateStart(0x2066);
const QChar isolateEnd(0x2069);

// The runs of a widget's drawing read from the left, without the invisible
// marks that keep a piece left to right.
QString readFromTheLeft(QWidget *widget)
{
    QString text = DrawnText::leftToRight(DrawnText::of(widget));
    text.remove(isolateStart);
    text.remove(isolateEnd);
    return text;
}

} // namespace

void TestLeftToRightTexts::cleanup()
{
    m_f->languages.setSelectedLanguage(QStringLiteral("en"));
    m_f.reset();
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

void TestLeftToRightTexts::settingsShowThemAsWritten_data()
{
    QTest::addColumn<QString>("code");
    for (const char *code : {"ar", "he", "de"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

void TestLeftToRightTexts::settingsShowThemAsWritten()
{
    QFETCH(QString, code);
    LayoutDirectionFollower direction(m_f->languages);
    m_f->languages.setSelectedLanguage(code);
    ConfigModel &config = m_f->delegate.dazivState()->config();
    ServiceConfig service;
    service.id = QUuid::createUuid();
    service.name = QStringLiteral("web");
    service.port = 3000;
    service.startCommand = QStringLiteral("npm run dev -- --port=3000 (watch)");
    service.workingDirectory = QStringLiteral("/srv/app/") + QString(120, QLatin1Char('y')) + QStringLiteral("/end/");
    service.url = QStringLiteral("http://localhost:3000/");
    service.healthCheckEnabled = true;
    service.healthCheckURL = QStringLiteral("http://127.0.0.1:54011/");
    config.services().append(service);
    StreamRule hook = StreamRule::defaultSlowResponse();
    hook.id = QUuid::createUuid();
    hook.name = QStringLiteral("hook");
    StreamAction open;
    open.id = QUuid::createUuid();
    open.type = StreamAction::ActionType::openURL;
    open.config.url = QStringLiteral("http://127.0.0.1:54011/hook/");
    hook.actions = {open};
    config.streamRules().append(hook);
    StreamRule slow = StreamRule::defaultSlowResponse();
    slow.id = QUuid::createUuid();
    config.streamRules().append(slow);
    Command shellCommand;
    shellCommand.id = QUuid::createUuid();
    shellCommand.name = QStringLiteral("notify");
    shellCommand.command = QStringLiteral("echo \"done: $SERVICE\"");
    config.commands().append(shellCommand);

    SettingsWindow::show(m_f->context());
    SettingsWindow *window = SettingsWindow::current();
    window->resize(window->minimumSize());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const auto child = [window]<typename T>(const QString &name, T *) { return window->findChild<T *>(name); };

    window->view()->selectTab(SettingsTab::services);
    QCoreApplication::processEvents();
    const QString id = service.id.toString(QUuid::WithoutBraces);
    auto *command = child(QStringLiteral("service-command-") + id, static_cast<QLabel *>(nullptr));
    QVERIFY(command);
    QCOMPARE(readFromTheLeft(command), service.startCommand);
    // The folder does not fit: its start shows, as written, cut at the right.
    auto *folder = child(QStringLiteral("service-folder-") + id, static_cast<QLabel *>(nullptr));
    QVERIFY(folder);
    const QString shownFolder = readFromTheLeft(folder);
    QVERIFY2(shownFolder.startsWith(QStringLiteral("/srv/app/yyy")) && shownFolder.endsWith(QStringLiteral("…")),
             qPrintable(shownFolder));

    // The editor's address and the address its checks probe, each whole.
    QTest::mouseClick(child(QStringLiteral("service-edit-") + id, static_cast<QAbstractButton *>(nullptr)), Qt::LeftButton);
    QCoreApplication::processEvents();
    auto *url = child(QStringLiteral("service-url"), static_cast<QLineEdit *>(nullptr));
    QVERIFY(url);
    QCOMPARE(readFromTheLeft(url), service.url);
    auto *checked = child(QStringLiteral("service-health-address"), static_cast<QLabel *>(nullptr));
    QVERIFY(checked);
    QVERIFY2(readFromTheLeft(checked).contains(*service.healthCheckURL), qPrintable(readFromTheLeft(checked)));

    // A command keeps its quotes at their own ends.
    window->view()->selectTab(SettingsTab::commands);
    QCoreApplication::processEvents();
    auto *commandText = child(QStringLiteral("command-text-") + shellCommand.id.toString(QUuid::WithoutBraces),
                              static_cast<QLabel *>(nullptr));
    QVERIFY(commandText);
    QCOMPARE(readFromTheLeft(commandText), shellCommand.command);
    // The variable the pane's sentence names keeps its dollar sign in front.
    auto *description = child(QStringLiteral("commands-description"), static_cast<QLabel *>(nullptr));
    QVERIFY(description);
    QVERIFY2(readFromTheLeft(description).contains(QStringLiteral("$PORT")), qPrintable(readFromTheLeft(description)));

    // The routes inside the Developer APIs' sentences, each whole.
    window->view()->selectTab(SettingsTab::developerAPIs);
    QCoreApplication::processEvents();
    for (const char *group : {"manage", "logs", "remote"}) {
        auto *description = child(QStringLiteral("api-description-%1Enabled").arg(QLatin1String(group)), static_cast<QLabel *>(nullptr));
        QVERIFY2(description, group);
        const QString shown = readFromTheLeft(description);
        const QString route = QStringLiteral("/v1/%1/*").arg(QLatin1String(group));
        QVERIFY2(shown.contains(route), qPrintable(shown));
        if (QLatin1String(group) == QLatin1String("remote"))
            QVERIFY2(shown.contains(QStringLiteral("/v1/network/*")), qPrintable(shown));
    }

    // Wide enough for the pattern on one line.
    window->resize(1600, window->height());
    window->view()->selectTab(SettingsTab::streamRules);
    QCoreApplication::processEvents();
    auto *trigger = child(QStringLiteral("rule-trigger-") + slow.id.toString(QUuid::WithoutBraces), static_cast<QLabel *>(nullptr));
    QVERIFY(trigger);
    const QString shownTrigger = readFromTheLeft(trigger);
    // A regular expression keeps its slashes at its own ends.
    QVERIFY2(shownTrigger.contains(QLatin1Char('/') + slow.trigger.pattern + QLatin1Char('/')), qPrintable(shownTrigger));

    // The address a rule opens, in its editor.
    QTest::mouseClick(child(QStringLiteral("rule-edit-") + hook.id.toString(QUuid::WithoutBraces),
                            static_cast<QAbstractButton *>(nullptr)),
                      Qt::LeftButton);
    QCoreApplication::processEvents();
    QLineEdit *opened = nullptr;
    for (QLineEdit *field : window->findChildren<QLineEdit *>()) {
        if (field->text() == *open.config.url)
            opened = field;
    }
    QVERIFY(opened);
    opened->resize(400, opened->height());
    QCOMPARE(readFromTheLeft(opened), *open.config.url);

    window->view()->selectTab(SettingsTab::remote);
    QCoreApplication::processEvents();
    const QString name = QStringLiteral("host.example.com");
    const QString address = QStringLiteral("192.168.1.20");
    // The example addresses of a host field, each whole and the word between
    // them where the sentence puts it.
    const auto examplesInOrder = [&](QLineEdit *field, const QString &key) {
        field->clear();
        // Wide enough for the whole placeholder, on its tab or not.
        field->resize(400, field->sizeHint().height());
        const QString orWord = localized(key, {QString(), QString()}).trimmed();
        const QString shown = readFromTheLeft(field);
        const qsizetype nameAt = shown.indexOf(name);
        const qsizetype addressAt = shown.indexOf(address);
        const qsizetype orAt = shown.indexOf(orWord);
        return nameAt >= 0 && addressAt >= 0 && orAt > std::min(nameAt, addressAt) && orAt < std::max(nameAt, addressAt)
            ? QString()
            : shown;
    };
    auto *host = child(QStringLiteral("direct-host"), static_cast<QLineEdit *>(nullptr));
    QVERIFY(host);
    QCOMPARE(examplesInOrder(host, QStringLiteral("remote.directHostPlaceholder")), QString());
    auto *diagnosisHost = child(QStringLiteral("diag-host"), static_cast<QLineEdit *>(nullptr));
    QVERIFY(diagnosisHost);
    QCOMPARE(examplesInOrder(diagnosisHost, QStringLiteral("remote.directHostPlaceholder")), QString());
    host->setText(QStringLiteral("user@build-01.example.com:5900/"));
    QCOMPARE(readFromTheLeft(host), host->text());

    // The example addresses of the performance tab's host field.
    auto *remote = window->findChild<RemoteSettingsTab *>();
    QVERIFY(remote);
    remote->setTab(RemoteSettingsTab::RemoteTab::performance);
    QCoreApplication::processEvents();
    auto *optimizeHost = child(QStringLiteral("optimize-host"), static_cast<QLineEdit *>(nullptr));
    QVERIFY(optimizeHost);
    QCOMPARE(examplesInOrder(optimizeHost, QStringLiteral("remote.optimize.hostPlaceholder")), QString());
}

ZORLA_TEST(TestLeftToRightTexts)
#include "tst_LeftToRightTexts.moc"
