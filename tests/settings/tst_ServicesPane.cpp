/*
 * Drives the Services settings pane and its service editor through real widgets, and checks three
 * things after each action: the in-memory ConfigModel, the JSON written to services.json and
 * profiles.json, and the fixture's saves counter. init gives every test a fresh SettingsFixture
 * and chooser, plus the ~/proj and ~/Projects folders under env.root(), which the expectations
 * treat as the folder ~ expands to. A test seeds the store with addService, calls pane() to build
 * and show the tab, finds widgets by object name, and sends clicks and keys with QTest.
 * AnsweringChooser stands in for the file panels, so the browse buttons receive their answer
 * within the click.
 */
#include "SettingsFixture.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "settings/SettingsView.h"
#include "settings/general/GeneralSettingsTab.h"
#include "widgets/FileChooser.h"
#include "settings/services/ScriptViewer.h"
#include "settings/services/ScriptViewerWindow.h"
#include "settings/services/ServiceEditor.h"
#include "settings/services/ServicesSettingsTab.h"
#include "state/ConfigModel.h"
#include "state/DazivState.h"
#include "widgets/InertControl.h"
#include "widgets/SegmentedPicker.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Answers every panel with the path it holds; counts the asks.
class AnsweringChooser : public FileChooser
{
public:
    // Records the start folder, then calls the callback before returning. With an empty answer the
    // callback is never called, so the field keeps its text.
    void chooseFolder(QWidget *, const QString &, const QString &start, Chosen chosen) override
    {
        starts << start;
        if (!answer.isEmpty())
            chosen(answer);
    }
    // Works like chooseFolder, and also keeps the filters so a test can check what the log-file
    // panel offered.
    void chooseFile(QWidget *, const QString &, const QString &start, const QStringList &filters, Chosen chosen) override
    {
        starts << start;
        lastFilters = filters;
        if (!answer.isEmpty())
            chosen(answer);
    }
    // Set by a test before it clicks a browse button. It stays in place for later panels until the
    // test changes it.
    QString answer;
    // Grows by one entry per panel, in call order, so starts.last() is the most recent panel's
    // start folder.
    QStringList starts;
    // Overwritten by each chooseFile call. chooseFolder leaves it untouched.
    QStringList lastFilters;
};

} // namespace

// The Services pane and its editor on the shell's real store and files.
class TestServicesPane : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    // The pane goes first because it was built from the fixture's context. The chooser is not
    // reset here; init replaces it.
    void cleanup()
    {
        m_pane.reset();
        m_f.reset();
    }
    void emptyStoreThenANewServiceSaved();
    void aNewServiceGoesAfterTheLast();
    void newServiceLeftUnsavedNeverReachesTheFiles_data();
    void newServiceLeftUnsavedNeverReachesTheFiles();
    void rowsShowTheServiceAndOnlyRemoteOnesTheTag();
    void arrowsRenumberAndSaveAtOnce_data();
    void arrowsRenumberAndSaveAtOnce();
    void deleteLeavesEveryProfile();
    void openAndSaveUntouchedKeepsTheStoredService();
    void optionalTextsAndTheRemoteGroup();
    void portFieldCommitsOnReturnOrLeaving_data();
    void portFieldCommitsOnReturnOrLeaving();
    void startModesComposeAndShowTheScript();
    void validationShowsOneMessageAndGuardsSave();
    void moveWhileEditingKeepsTheNewOrder();
    void cancelKeepsTheStoreAndFiles();
    void healthIntervalAndAdvancedFold();
    void discoveredProjectsAreAddedOnce();
    void keyboardAlone();
    void viewButtonOpensTheResolvedScript();
    void editorNamesAHealthAddressSetApart_data();
    void editorNamesAHealthAddressSetApart();

private:
    // This is the live store behind the pane. Writing to it directly, as addService does, changes
    // nothing on disk.
    ConfigModel &config() { return m_f->delegate.dazivState()->config(); }
    // Builds a local service with fixed values: a working folder that init creates, the command
    // npm start, and a 30-second health interval. With no order given, the service takes the
    // current count, so services added one after another get 0, 1, 2. Explicit orders let tests
    // make gaps and ties, such as 0, 5, 5. The function returns a copy, so tests edit that copy
    // and write it back with replace().
    ServiceConfig addService(const QString &name, qint64 port, qint64 order = -1)
    {
        ServiceConfig s;
        s.id = QUuid::createUuid();
        s.name = name;
        s.iconEmoji = QStringLiteral("🟢");
        s.port = port;
        s.startCommand = QStringLiteral("npm start");
        s.workingDirectory = QStringLiteral("~/proj");
        s.healthCheckInterval = 30.0;
        s.order = order < 0 ? config().services().size() : order;
        config().services().append(s);
        return s;
    }
    // Each call builds a new tab, and destroys any earlier one through the unique_ptr. The fixed
    // 700-pixel width gives the row-width checks a bound. The result of the wait is ignored, so a
    // window that never activates only shows up later, in focus checks.
    ServicesSettingsTab *pane()
    {
        m_pane = std::make_unique<ServicesSettingsTab>(m_f->context(), nullptr, m_chooser);
        m_pane->resize(700, 900);
        m_pane->show();
        // Focus moves only within the active window.
        QApplication::setActiveWindow(m_pane.get());
        (void)QTest::qWaitForWindowActive(m_pane.get());
        return m_pane.get();
    }
    // Searches the pane's descendants by object name and returns nullptr when none matches. Tests
    // use that null result to assert that a widget was removed rather than hidden. pane() must
    // already have run.
    template <typename T>
    T *child(const QString &name)
    {
        return m_pane->findChild<T *>(name);
    }
    QLineEdit *field(const char *name) { return child<QLineEdit>(QString::fromLatin1(name)); }
    // The index selects a segment in display order, and the tests map it to a value. In
    // service-start-mode, 0 is the direct command, 1 the script and 2 the raw command. In
    // service-health-interval, 1 held 30 s and 2 saves 60 s.
    QPushButton *segment(const char *picker, int index)
    {
        return child<SegmentedPicker>(QString::fromLatin1(picker))->segments().at(index);
    }
    // Forms the suffix of each per-row object name, such as service-row-<key>. profiles.json
    // stores the same id in upper case.
    static QString key(const ServiceConfig &s) { return s.id.toString(QUuid::WithoutBraces); }
    // Runs pending events once, so queued work from a click (saves, rebuilt rows) finishes before
    // the checks. Work that arrives later still needs QTRY or a signal wait.
    void settle() { QCoreApplication::processEvents(); }
    // Reads the file fresh on every call. A missing file, unreadable JSON or a top level that is
    // not an array all give an empty array, so size 0 alone does not prove that the file exists.
    QJsonArray savedServices()
    {
        QFile file(m_f->configFile("services.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }
    QJsonArray savedProfiles()
    {
        QFile file(m_f->configFile("profiles.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }
    // The order comes from the store's sort, not from widget positions. A name counts only if its
    // row exists and is visible.
    QStringList shownNames()
    {
        QStringList names;
        for (const ServiceConfig &s : config().services().sortedByOrder()) {
            if (auto *row = child<QWidget>(QStringLiteral("service-row-") + key(s)); row && row->isVisible())
                names << s.name;
        }
        return names;
    }
    // An empty result means no message is shown. The text comes from the first QLabel inside the
    // validation box.
    QString validation()
    {
        auto *box = child<QWidget>(QStringLiteral("service-validation"));
        return box && box->isVisible() ? box->findChild<QLabel *>()->text() : QString();
    }
    QPushButton *saveButton() { return child<QPushButton>(QStringLiteral("service-save")); }

    // Built in init and reset in cleanup, before the pane is destroyed.
    std::unique_ptr<SettingsFixture> m_f;
    std::unique_ptr<ServicesSettingsTab> m_pane;
    // Shared with the pane through its constructor. init replaces it for every test.
    std::shared_ptr<AnsweringChooser> m_chooser;
};

// ~/proj is addService's working folder and ~/Projects is the new-service template's folder, so
// neither triggers the missing-folder message unless a test changes it.
void TestServicesPane::init()
{
    m_f = std::make_unique<SettingsFixture>();
    m_chooser = std::make_shared<AnsweringChooser>();
    QDir().mkpath(m_f->env.root() + QStringLiteral("/proj"));
    QDir().mkpath(m_f->env.root() + QStringLiteral("/Projects"));
}

// A profile is made active first, so the save must also add the new service's id to that profile.
void TestServicesPane::emptyStoreThenANewServiceSaved()
{
    EnvironmentProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = QStringLiteral("Work");
    config().profiles().append(profile);
    config().setActiveProfileId(profile.id);
    pane();
    QVERIFY(child<QLabel>(QStringLiteral("services-empty"))->isVisible());
    m_pane->addEmptyService();
    // After the first add, the empty-state label is destroyed, not merely hidden.
    QVERIFY(!child<QLabel>(QStringLiteral("services-empty")));
    QVERIFY(m_pane->editor()->isVisible());
    QCOMPARE(QApplication::focusWidget(), field("service-name"));
    // The template: blue circle, port 3000, the loopback URL, the projects folder.
    QCOMPARE(field("service-icon")->text(), QStringLiteral("\U0001F535"));
    QCOMPARE(field("service-port")->text(), QStringLiteral("3000"));
    QCOMPARE(field("service-url")->text(), QStringLiteral("http://localhost:3000"));
    QCOMPARE(field("service-working-directory")->text(), QStringLiteral("~/Projects/"));
    QVERIFY(segment("service-start-mode", 0)->isChecked());
    // Not in the store until saved.
    QVERIFY(config().services().isEmpty());
    QVERIFY(!InertControl::looksEnabled(saveButton()));
    // Both the name and the command are empty here, yet only the command message shows. The empty
    // name still keeps Save off, as the final step of validationShowsOneMessageAndGuardsSave
    // checks.
    QCOMPARE(validation(), QStringLiteral("A start command is required."));
    QTest::keyClicks(field("service-name"), QStringLiteral("Web"));
    QVERIFY(!InertControl::looksEnabled(saveButton()));
    QTest::keyClicks(field("service-direct-command"), QStringLiteral("python3 -m http.server 8000"));
    QVERIFY(InertControl::looksEnabled(saveButton()));
    QCOMPARE(validation(), QString());
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    settle();
    QCOMPARE(config().services().size(), 1);
    const ServiceConfig saved = config().services().at(0);
    QCOMPARE(saved.name, QStringLiteral("Web"));
    QCOMPARE(saved.startCommand, QStringLiteral("python3 -m http.server 8000"));
    QCOMPARE(saved.port, 3000);
    // The template has no stop command, and it is stored absent rather than as an empty string.
    QCOMPARE(saved.stopCommand, std::nullopt);
    QCOMPARE(saved.healthCheckInterval, 30.0);
    QVERIFY(saved.notificationsEnabled);
    QVERIFY(!m_pane->draft());
    QVERIFY(child<QWidget>(QStringLiteral("service-row-") + key(saved))->isVisible());
    // It joined the active profile, and both files say so.
    QCOMPARE(config().profiles().at(0).serviceIds, QList<QUuid>{saved.id});
    QCOMPARE(savedServices().size(), 1);
    QCOMPARE(savedServices().at(0).toObject().value("name").toString(), QStringLiteral("Web"));
    QCOMPARE(savedProfiles().at(0).toObject().value("serviceIds").toArray().size(), 1);
    // Exactly one save writes both services.json and profiles.json.
    QCOMPARE(m_f->saves, 1);
}

// Added in the pane, a service is stored after the last one, where the
// editor showed it, and not beside the first.
void TestServicesPane::aNewServiceGoesAfterTheLast()
{
    addService(QStringLiteral("api"), 4001, 0);
    addService(QStringLiteral("web"), 4002, 5);
    pane();
    m_pane->addEmptyService();
    QTest::keyClicks(field("service-name"), QStringLiteral("worker"));
    QTest::keyClicks(field("service-direct-command"), QStringLiteral("python3 worker.py"));
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    settle();
    QStringList names;
    for (const ServiceConfig &service : config().services().sortedByOrder())
        names << service.name;
    QCOMPARE(names, QStringList({"api", "web", "worker"}));
    QCOMPARE(savedServices().size(), 3);
    // Only the worker entry is checked here. The size and name checks above already prove that it
    // exists.
    for (const QJsonValue &entry : savedServices())
        if (entry.toObject().value("name").toString() == QStringLiteral("worker"))
            QCOMPARE(entry.toObject().value("order").toInteger(), qint64(6));
}

// Each row leaves a half-typed "half" draft behind in a different way.
void TestServicesPane::newServiceLeftUnsavedNeverReachesTheFiles_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("another editor opened") << "edit";
    QTest::newRow("another new service") << "add";
    QTest::newRow("a row moved meanwhile") << "move";
    QTest::newRow("window closed") << "close";
    QTest::newRow("cancelled") << "cancel";
}

// Whatever abandons the draft, the store keeps its two services, and a later full save writes
// exactly those two, both with names.
void TestServicesPane::newServiceLeftUnsavedNeverReachesTheFiles()
{
    QFETCH(QString, how);
    const ServiceConfig a = addService(QStringLiteral("a"), 4001);
    addService(QStringLiteral("b"), 4002);
    pane();
    m_pane->addEmptyService();
    QTest::keyClicks(field("service-name"), QStringLiteral("half"));
    if (how == QLatin1String("edit")) {
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("service-edit-") + key(a)), Qt::LeftButton);
        QCOMPARE(field("service-name")->text(), QStringLiteral("a"));
    } else if (how == QLatin1String("add")) {
        // A second new service starts with an empty name, so the first draft is not carried over.
        m_pane->addEmptyService();
        QCOMPARE(field("service-name")->text(), QString());
    } else if (how == QLatin1String("move")) {
        // Moving a row saves at once, yet the open draft stays out of both the store and the file.
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("service-down-") + key(a)), Qt::LeftButton);
        QCOMPARE(m_f->saves, 1);
        QCOMPARE(field("service-name")->text(), QStringLiteral("half")); // still open
    } else if (how == QLatin1String("close")) {
        // Simulates shutdown: the pane is told the window is closing, then everything is saved
        // directly.
        m_pane->windowWillClose();
        m_f->delegate.saveAllConfig();
    } else {
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("service-cancel")), Qt::LeftButton);
        QVERIFY(!m_pane->draft());
    }
    settle();
    QCOMPARE(config().services().size(), 2);
    m_f->delegate.saveAllConfig();
    QCOMPARE(savedServices().size(), 2);
    for (const QJsonValue &entry : savedServices())
        QVERIFY(!entry.toObject().value("name").toString().isEmpty());
}

// Only remote rows get an SSH tag widget; local rows have none at all. The port label reads ":"
// followed by the port.
void TestServicesPane::rowsShowTheServiceAndOnlyRemoteOnesTheTag()
{
    ServiceConfig local = addService(QStringLiteral("Local"), 3000);
    ServiceConfig far = addService(QStringLiteral("Far"), 3001);
    // The copy returned by addService is made remote, given very long texts, and written back
    // before the pane is built, so the pane reads the edited version.
    far.type = ServiceType::remote;
    far.startCommand = QString(300, QLatin1Char('x'));
    far.workingDirectory = QStringLiteral("/srv/") + QString(200, QLatin1Char('y'));
    config().services().replace(far);
    pane();
    QCOMPARE(shownNames(), (QStringList{QStringLiteral("Local"), QStringLiteral("Far")}));
    QVERIFY(!child<QWidget>(QStringLiteral("service-ssh-tag-") + key(local)));
    QVERIFY(child<QWidget>(QStringLiteral("service-ssh-tag-") + key(far))->isVisible());
    QCOMPARE(child<QLabel>(QStringLiteral("service-port-") + key(far))->text(), QStringLiteral(":3001"));
    // Long texts stay on one line within the row.
    auto *command = child<QLabel>(QStringLiteral("service-command-") + key(far));
    QVERIFY(command->width() < m_pane->width());
    // The label's width stays bounded, and the full command is kept in its tooltip.
    QCOMPARE(command->toolTip(), far.startCommand);
    QVERIFY(child<QWidget>(QStringLiteral("service-row-") + key(far))->width() <= m_pane->width());
}

// The index is the display position among a, b and c. "last up" and "middle down" both end as a,
// c, b.
void TestServicesPane::arrowsRenumberAndSaveAtOnce_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("middle up") << "up" << 1 << QStringList{"b", "a", "c"};
    QTest::newRow("middle down") << "down" << 1 << QStringList{"a", "c", "b"};
    QTest::newRow("last up") << "up" << 2 << QStringList{"a", "c", "b"};
}

// The first row's up arrow and the last row's down arrow are disabled. Space on the focused arrow
// triggers the move, which must save once and renumber every order to match its position.
void TestServicesPane::arrowsRenumberAndSaveAtOnce()
{
    QFETCH(QString, button);
    QFETCH(int, index);
    QFETCH(QStringList, order);
    // Orders with gaps and a tie: the stable sort decides the display.
    const QList<ServiceConfig> added{addService("a", 1, 0), addService("b", 2, 5), addService("c", 3, 5)};
    pane();
    QCOMPARE(shownNames(), (QStringList{"a", "b", "c"}));
    QVERIFY(!child<QAbstractButton>(QStringLiteral("service-up-") + key(added.at(0)))->isEnabled());
    QVERIFY(!child<QAbstractButton>(QStringLiteral("service-down-") + key(added.at(2)))->isEnabled());
    auto *arrow = child<QAbstractButton>(QStringLiteral("service-") + button + QLatin1Char('-') + key(added.at(index)));
    arrow->setFocus();
    QTest::keyClick(arrow, Qt::Key_Space);
    settle();
    QCOMPARE(shownNames(), order);
    QCOMPARE(m_f->saves, 1);
    const QJsonArray saved = savedServices();
    QStringList fileOrder;
    for (qsizetype i = 0; i < saved.size(); ++i) {
        // For "middle up" the file holds b:0, a:1, c:2, so both the gap and the tie are gone.
        QCOMPARE(saved.at(i).toObject().value("order").toInt(), int(i));
        fileOrder << saved.at(i).toObject().value("name").toString();
    }
    QCOMPARE(fileOrder, order);
}

// Two profiles each list both services. Deleting one service must remove its id from every profile
// and save once.
void TestServicesPane::deleteLeavesEveryProfile()
{
    const ServiceConfig a = addService("a", 1);
    const ServiceConfig b = addService("b", 2);
    for (const char *name : {"one", "two"}) {
        EnvironmentProfile p;
        p.id = QUuid::createUuid();
        p.name = QString::fromLatin1(name);
        p.serviceIds = {a.id, b.id};
        config().profiles().append(p);
    }
    pane();
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("service-delete-") + key(a)), Qt::LeftButton);
    settle();
    QCOMPARE(shownNames(), QStringList{"b"});
    QCOMPARE(m_f->saves, 1);
    for (const QJsonValue &p : savedProfiles())
        QCOMPARE(p.toObject().value("serviceIds").toArray(), QJsonArray{b.id.toString(QUuid::WithoutBraces).toUpper()});
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("service-delete-") + key(b)), Qt::LeftButton);
    settle();
    QVERIFY(child<QLabel>(QStringLiteral("services-empty"))->isVisible());
    // Removing the last service brings back the empty-state label and leaves services.json with no
    // entries.
    QCOMPARE(savedServices().size(), 0);
}

// The service holds values the editor might rewrite: a double space in the command, an empty stop
// command as distinct from an absent one, an interval no segment matches, and no readiness mode.
// Saving without changes must give back a value equal to the stored one.
void TestServicesPane::openAndSaveUntouchedKeepsTheStoredService()
{
    ServiceConfig odd = addService("odd", 3000);
    odd.startCommand = QStringLiteral("./start.sh  --port 3000");
    odd.stopCommand = QString();
    odd.healthCheckInterval = 15.0;
    odd.type = ServiceType::remote;
    odd.sshHost = QStringLiteral("build.example.com");
    odd.readinessMode = std::nullopt;
    odd.browserURL = QStringLiteral("http://localhost:3000/app");
    odd.autoRestartOnCrash = true;
    config().services().replace(odd);
    pane();
    m_pane->beginEdit(odd.id);
    QVERIFY(segment("service-start-mode", 1)->isChecked());
    // The leading ./ is dropped for display, and the two spaces before the arguments disappear
    // from the fields, yet the stored command must come back unchanged.
    QCOMPARE(field("service-script-path")->text(), QStringLiteral("start.sh"));
    QCOMPARE(field("service-script-args")->text(), QStringLiteral("--port 3000"));
    QVERIFY(segment("service-readiness", 0)->isChecked()); // absent shows pid-on-port
    for (int i = 0; i < 3; ++i)
        QVERIFY(!segment("service-health-interval", i)->isChecked()); // 15 s matches none
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    settle();
    QCOMPARE(config().services().at(0), odd);
}

// Switching to remote reveals the SSH fields, and each invalid value shows its own message.
// Switching back to local hides the group but keeps its values in the saved service.
void TestServicesPane::optionalTextsAndTheRemoteGroup()
{
    ServiceConfig s = addService("s", 3000);
    s.stopCommand = QStringLiteral("kill it");
    s.logFilePath = QStringLiteral("/var/log/s.log");
    config().services().replace(s);
    pane();
    m_pane->beginEdit(s.id);
    QVERIFY(!child<QWidget>(QStringLiteral("service-remote-group"))->isVisible());
    QTest::mouseClick(segment("service-type", 1), Qt::LeftButton);
    QVERIFY(child<QWidget>(QStringLiteral("service-remote-group"))->isVisible());
    QCOMPARE(field("service-ssh-host")->text(), QString());
    QCOMPARE(validation(), QStringLiteral("A remote service needs an SSH host."));
    // A host that begins with a dash is refused, and Save stays off.
    QTest::keyClicks(field("service-ssh-host"), QStringLiteral("-oProxyCommand=x"));
    QVERIFY(validation().startsWith(QStringLiteral("The SSH host must be")));
    QVERIFY(!InertControl::looksEnabled(saveButton()));
    // setText replaces the rejected host in one step, whereas keyClicks would append to it.
    field("service-ssh-host")->setText(QStringLiteral("build.example.com"));
    QTest::keyClicks(field("service-ssh-user"), QStringLiteral(" "));
    QVERIFY(validation().startsWith(QStringLiteral("The SSH user may")));
    field("service-ssh-user")->setText(QStringLiteral("deploy"));
    // Readiness segment 1 is the health check, as the saved readinessMode confirms.
    QTest::mouseClick(segment("service-readiness", 1), Qt::LeftButton);
    QCOMPARE(validation(), QString());
    // Advanced options: cleared texts are stored absent.
    m_pane->editor()->toggleAdvancedSection();
    field("service-stop-command")->clear();
    m_chooser->answer = QStringLiteral("/tmp/other.log");
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("service-choose-log-file")), Qt::LeftButton);
    QCOMPARE(field("service-log-file")->text(), QStringLiteral("/tmp/other.log"));
    // The first filter entry must end with the log and text patterns.
    QVERIFY(m_chooser->lastFilters.first().endsWith(QStringLiteral("(*.log *.txt *.text)")));
    // Back to local: the remote group hides and its values stay.
    QTest::mouseClick(segment("service-type", 0), Qt::LeftButton);
    QVERIFY(!child<QWidget>(QStringLiteral("service-remote-group"))->isVisible());
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    settle();
    const ServiceConfig saved = config().services().at(0);
    QCOMPARE(saved.type, ServiceType::local);
    QCOMPARE(saved.sshHost, std::optional<QString>(QStringLiteral("build.example.com")));
    QCOMPARE(saved.sshUser, std::optional<QString>(QStringLiteral("deploy")));
    // The key path was never entered, so it stays absent.
    QCOMPARE(saved.sshKeyPath, std::nullopt);
    QCOMPARE(saved.readinessMode, std::optional<ReadinessMode>(ReadinessMode::healthCheck));
    QCOMPARE(saved.stopCommand, std::nullopt);
    QCOMPARE(saved.logFilePath, std::optional<QString>(QStringLiteral("/tmp/other.log")));
    const QJsonObject file = savedServices().at(0).toObject();
    // The cleared stop command must not reach the file as a string: the key is either missing or
    // null.
    QVERIFY(!file.contains("stopCommand") || file.value("stopCommand").isNull());
}

// 70000 is taken into the draft but flagged. Letters are refused, and the field shows the last
// taken port again.
void TestServicesPane::portFieldCommitsOnReturnOrLeaving_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byReturn");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("shown");
    QTest::newRow("return") << "8080" << true << 8080 << "8080";
    QTest::newRow("leaving") << "8081" << false << 8081 << "8081";
    QTest::newRow("out of range taken") << "70000" << true << 70000 << "70000";
    QTest::newRow("letters restored") << "web" << false << 3000 << "3000";
}

// A typed port reaches the draft only on Return or when focus leaves the field. selectAll makes
// the typing replace "3000" instead of adding to it.
void TestServicesPane::portFieldCommitsOnReturnOrLeaving()
{
    QFETCH(QString, typed);
    QFETCH(bool, byReturn);
    QFETCH(int, port);
    QFETCH(QString, shown);
    addService("s", 3000);
    pane();
    m_pane->beginEdit(config().services().at(0).id);
    QLineEdit *portField = field("service-port");
    portField->setFocus();
    portField->selectAll();
    QTest::keyClicks(portField, typed);
    // Until taken, the draft keeps its port.
    QCOMPARE(m_pane->draft()->config().port, 3000);
    if (byReturn)
        QTest::keyClick(portField, Qt::Key_Return);
    else
        field("service-url")->setFocus();
    QCOMPARE(m_pane->draft()->config().port, port);
    QCOMPARE(portField->text(), shown);
    // Only out-of-range ports reach this branch: the message names the allowed range, and Save
    // turns off.
    if (port > 65535) {
        QCOMPARE(validation(), QStringLiteral("The port must be between 1 and 65535."));
        QVERIFY(!InertControl::looksEnabled(saveButton()));
    }
}

// A script file whose name contains a space is created under ~/proj/scripts. The test then walks
// the three start modes, checking the composed command, the not-found hint and the view button at
// each step.
void TestServicesPane::startModesComposeAndShowTheScript()
{
    const QString folder = m_f->env.root() + QStringLiteral("/proj");
    QFile script(folder + QStringLiteral("/scripts/run me.sh"));
    QDir().mkpath(folder + QStringLiteral("/scripts"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.close();
    addService("s", 3000);
    pane();
    m_pane->beginEdit(config().services().at(0).id);
    QCOMPARE(m_pane->draft()->config().startCommand, QStringLiteral("npm start"));
    QTest::mouseClick(segment("service-start-mode", 1), Qt::LeftButton);
    QVERIFY(field("service-script-path")->isVisible());
    QVERIFY(!field("service-direct-command")->isVisible());
    // Script mode without a path composes nothing: Save stops.
    QCOMPARE(m_pane->draft()->config().startCommand, QString());
    QVERIFY(!InertControl::looksEnabled(saveButton()));
    QVERIFY(!child<QAbstractButton>(QStringLiteral("service-view-script"))->isEnabled());
    QVERIFY(!child<QLabel>(QStringLiteral("service-script-not-found"))->isVisible());
    // The hint shows the path resolved against the working folder: "~/proj" plus "missing.sh"
    // becomes env.root()/proj/missing.sh.
    QTest::keyClicks(field("service-script-path"), QStringLiteral("missing.sh"));
    auto *notFound = child<QLabel>(QStringLiteral("service-script-not-found"));
    QVERIFY(notFound->isVisible());
    QVERIFY(notFound->text().contains(folder + QStringLiteral("/missing.sh")));
    // The chooser starts in the working folder; inside it, the path is relative and quoted.
    m_chooser->answer = folder + QStringLiteral("/scripts/run me.sh");
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("service-browse-script")), Qt::LeftButton);
    QCOMPARE(m_chooser->starts.last(), folder);
    QCOMPARE(field("service-script-path")->text(), QStringLiteral("scripts/run me.sh"));
    QVERIFY(!notFound->isVisible());
    QVERIFY(child<QAbstractButton>(QStringLiteral("service-view-script"))->isEnabled());
    // The surrounding spaces are trimmed, so "  --port 3000 " composes as "--port 3000" after the
    // quoted path.
    QTest::keyClicks(field("service-script-args"), QStringLiteral("  --port 3000 "));
    QCOMPARE(m_pane->draft()->config().startCommand, QStringLiteral("bash 'scripts/run me.sh' --port 3000"));
    // Switching modes keeps each mode's fields.
    QTest::mouseClick(segment("service-start-mode", 0), Qt::LeftButton);
    // The direct field kept "npm start", so switching back restores that command.
    QCOMPARE(m_pane->draft()->config().startCommand, QStringLiteral("npm start"));
    QTest::mouseClick(segment("service-start-mode", 2), Qt::LeftButton);
    QCOMPARE(m_pane->draft()->config().startCommand, QStringLiteral("npm start"));
    field("service-raw-command")->setText(QStringLiteral("cd web && npm start"));
    // The raw command was changed, but the mode chosen last decides what is stored, so the script
    // command is saved.
    QTest::mouseClick(segment("service-start-mode", 1), Qt::LeftButton);
    QCOMPARE(field("service-script-path")->text(), QStringLiteral("scripts/run me.sh"));
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    settle();
    const QString stored = config().services().at(0).startCommand;
    QCOMPARE(stored, QStringLiteral("bash 'scripts/run me.sh' --port 3000"));
    // Opened again, the quoted path reads back into the field.
    m_pane->beginEdit(config().services().at(0).id);
    QCOMPARE(field("service-script-path")->text(), QStringLiteral("scripts/run me.sh"));
    // The working folder panel stores an absolute path.
    m_chooser->answer = m_f->env.root() + QStringLiteral("/Projects");
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("service-choose-folder")), Qt::LeftButton);
    QCOMPARE(field("service-working-directory")->text(), m_f->env.root() + QStringLiteral("/Projects"));
    // The relative script path is now resolved against the new folder, where it does not exist, so
    // the hint shows again.
    QVERIFY(child<QLabel>(QStringLiteral("service-script-not-found"))->isVisible());
}

// Only one message shows at a time. The port conflict keeps Save on, while other faults turn it
// off.
void TestServicesPane::validationShowsOneMessageAndGuardsSave()
{
    addService("api", 3000);
    pane();
    m_pane->addEmptyService();
    QTest::keyClicks(field("service-name"), QStringLiteral("web"));
    QTest::keyClicks(field("service-direct-command"), QStringLiteral("   "));
    // A blank command is a command; the port conflict is advice only.
    QCOMPARE(validation(), QStringLiteral("Port 3000 is already used by api."));
    QVERIFY(InertControl::looksEnabled(saveButton()));
    field("service-working-directory")->setText(QStringLiteral("~/gone"));
    // The missing folder does not replace the port conflict message; that message only appears
    // once the port is changed.
    QCOMPARE(validation(), QStringLiteral("Port 3000 is already used by api."));
    // The port only commits on Return, so Return follows setText.
    field("service-port")->setText(QStringLiteral("3001"));
    QTest::keyClick(field("service-port"), Qt::Key_Return);
    QCOMPARE(validation(), QStringLiteral("The working folder does not exist."));
    QTest::mouseClick(segment("service-type", 1), Qt::LeftButton);
    QCOMPARE(validation(), QStringLiteral("A remote service needs an SSH host."));
    // The store changing under the editor is seen at once.
    addService("other", 3001);
    settle();
    QCOMPARE(validation(), QStringLiteral("Port 3001 is already used by other."));
    field("service-name")->clear();
    // An empty name turns Save off.
    QVERIFY(!InertControl::looksEnabled(saveButton()));
}

// b is edited while it moves from display index 1 to 0. Saving the draft must keep the new order 0
// instead of the order 1 it was opened with.
void TestServicesPane::moveWhileEditingKeepsTheNewOrder()
{
    const ServiceConfig a = addService("a", 1);
    const ServiceConfig b = addService("b", 2);
    pane();
    m_pane->beginEdit(b.id);
    m_pane->moveServiceUp(1);
    settle();
    QVERIFY(m_pane->editor()->isVisible());
    QTest::keyClicks(field("service-name"), QStringLiteral("2"));
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    settle();
    QCOMPARE(config().services().find(b.id)->order, 0);
    QCOMPARE(config().services().find(b.id)->name, QStringLiteral("b2"));
    QCOMPARE(shownNames(), (QStringList{"b2", "a"}));
}

// Saving everything before the pane exists writes the baseline bytes. After Cancel, the store
// entry, the file bytes and the zero save count must all be unchanged.
void TestServicesPane::cancelKeepsTheStoreAndFiles()
{
    const ServiceConfig a = addService("a", 1);
    m_f->delegate.saveAllConfig();
    QFile file(m_f->configFile("services.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    pane();
    m_pane->beginEdit(a.id);
    QTest::keyClicks(field("service-name"), QStringLiteral("changed"));
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("service-cancel")), Qt::LeftButton);
    settle();
    QCOMPARE(config().services().at(0), a);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(m_f->saves, 0);
}

// addService's 30-second interval selects segment 1. Interval segments stay hidden until health
// checks are switched on. Switching them off and on again keeps the 60-second choice.
void TestServicesPane::healthIntervalAndAdvancedFold()
{
    ServiceConfig s = addService("s", 3000);
    s.stopCommand = QStringLiteral("stop");
    config().services().replace(s);
    pane();
    m_pane->beginEdit(s.id);
    // Folded on every opening, even with options set.
    QVERIFY(!child<QWidget>(QStringLiteral("service-advanced"))->isVisible());
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("service-advanced-toggle")), Qt::LeftButton);
    QVERIFY(child<QWidget>(QStringLiteral("service-advanced"))->isVisible());
    QVERIFY(segment("service-health-interval", 1)->isChecked());
    auto *health = child<QAbstractButton>(QStringLiteral("service-health-enabled"));
    QVERIFY(!health->isChecked());
    QVERIFY(!segment("service-health-interval", 0)->isVisible());
    health->click();
    QVERIFY(segment("service-health-interval", 0)->isVisible());
    QTest::mouseClick(segment("service-health-interval", 2), Qt::LeftButton);
    health->click();
    health->click();
    QVERIFY(segment("service-health-interval", 2)->isChecked());
    // One click on this switch leaves notificationsEnabled true in the saved service.
    child<QAbstractButton>(QStringLiteral("service-notifications"))->click();
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    settle();
    const ServiceConfig saved = config().services().at(0);
    QCOMPARE(saved.healthCheckInterval, 60.0);
    QVERIFY(saved.healthCheckEnabled);
    QVERIFY(saved.notificationsEnabled);
    m_pane->beginEdit(s.id);
    QVERIFY(!child<QWidget>(QStringLiteral("service-advanced"))->isVisible());
}

// Discovery runs asynchronously and signals discoveryFinished, hence the long signal waits.
// Discovery object names end with the project's absolute path.
void TestServicesPane::discoveredProjectsAreAddedOnce()
{
    const QString folder = m_f->env.root() + QStringLiteral("/scan");
    // The scan folder is given with ~ and resolves under env.root(), as the absolute paths checked
    // below show.
    AppSettings::setValue(Preferences::projectsScanDir, QStringLiteral("~/scan"));
    pane();
    QSignalSpy finished(m_pane.get(), &ServicesSettingsTab::discoveryFinished);
    // A folder that is not there: nothing shown, no message.
    m_pane->discoverProjects();
    QVERIFY(finished.wait(30000));
    QVERIFY(!child<QWidget>(QStringLiteral("discovery-section")));

    const auto touch = [&](const QString &file) {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    };
    touch(folder + QStringLiteral("/rusty/Cargo.toml"));
    touch(folder + QStringLiteral("/site/manage.py"));
    // A hidden folder with a Cargo.toml is not counted, so only rusty and site make the 2 found.
    touch(folder + QStringLiteral("/.hidden/Cargo.toml"));
    const ServiceConfig existing = addService(QStringLiteral("site"), 9000);
    // Same id, new absolute folder. The existing service now sits in the site project's folder, so
    // that project shows as already added.
    ServiceConfig sameFolder = existing;
    sameFolder.workingDirectory = folder + QStringLiteral("/site");
    config().services().replace(sameFolder);
    m_pane->discoverProjects();
    QVERIFY(finished.wait(30000));
    QCOMPARE(m_pane->discoveredProjects().size(), 2);
    QVERIFY(child<QWidget>(QStringLiteral("discovery-section"))->isVisible());
    QVERIFY(child<QLabel>(QStringLiteral("discovery-added-") + folder + QStringLiteral("/site"))->isVisible());
    auto *add = child<QPushButton>(QStringLiteral("discovery-add-") + folder + QStringLiteral("/rusty"));
    QCOMPARE(add->accessibleName(), QStringLiteral("Add rusty"));
    QTest::mouseClick(add, Qt::LeftButton);
    settle();
    QCOMPARE(config().services().size(), 2);
    const ServiceConfig added = config().services().at(1);
    // The project is named after its folder and gets the Cargo command, port 8080, and a URL that
    // is also stored as its health address. Its order is 1, after the existing service's 0.
    QCOMPARE(added.name, QStringLiteral("rusty"));
    QCOMPARE(added.startCommand, QStringLiteral("cargo run"));
    QCOMPARE(added.workingDirectory, folder + QStringLiteral("/rusty"));
    QCOMPARE(added.port, 8080);
    QCOMPARE(added.url, QStringLiteral("http://localhost:8080"));
    QCOMPARE(added.healthCheckURL, std::optional<QString>(QStringLiteral("http://localhost:8080")));
    QCOMPARE(added.order, 1);
    QVERIFY(!m_pane->draft()); // no editor opens
    QCOMPARE(m_f->saves, 1);
    QCOMPARE(savedServices().size(), 2);
    // The row now says so; the project cannot be added twice.
    QVERIFY(child<QLabel>(QStringLiteral("discovery-added-") + folder + QStringLiteral("/rusty"))->isVisible());
    QVERIFY(!child<QPushButton>(QStringLiteral("discovery-add-") + folder + QStringLiteral("/rusty")));
    // Dismissing removes the section but keeps the discovered list.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("discovery-dismiss")), Qt::LeftButton);
    settle();
    QVERIFY(!child<QWidget>(QStringLiteral("discovery-section")));
    QCOMPARE(m_pane->discoveredProjects().size(), 2);
}

// Space opens the add menu, and Down then Return picks an entry that opens a blank draft with the
// name field focused. Everything afterwards is done by keyboard alone.
void TestServicesPane::keyboardAlone()
{
    pane();
    auto *add = child<QPushButton>(QStringLiteral("services-add"));
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Space);
    auto *menu = child<QMenu>(QStringLiteral("services-add-menu"));
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 30000);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(m_pane->draft() != nullptr, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), field("service-name"), 30000);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Keys"));
    // Tab reaches the command field, then Save, in order.
    const auto tabTo = [&](QWidget *target) {
        for (int i = 0; i < 60 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    };
    QVERIFY(tabTo(field("service-direct-command")));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("npm start"));
    QVERIFY(tabTo(saveButton()));
    QTest::keyClick(saveButton(), Qt::Key_Space);
    settle();
    QCOMPARE(config().services().size(), 1);
    QCOMPARE(config().services().at(0).name, QStringLiteral("Keys"));
}

// The stored command "./start.sh" is resolved against ~/proj, so the viewer must open
// env.root()/proj/start.sh. The viewer arrives asynchronously, hence the QTRY.
void TestServicesPane::viewButtonOpensTheResolvedScript()
{
    const QString script = m_f->env.root() + QStringLiteral("/proj/start.sh");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("echo start\n");
    file.close();
    ServiceConfig s = addService(QStringLiteral("s"), 3000);
    s.startCommand = QStringLiteral("./start.sh");
    config().services().replace(s);
    pane();
    m_pane->beginEdit(s.id);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("service-view-script")), Qt::LeftButton);
    ScriptViewerWindow *window = ScriptViewerWindow::current();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->viewer(), 30000);
    // The absolute path the relative field stands for.
    QCOMPARE(window->viewer()->script().path, script);
    QCOMPARE(window->viewer()->script().content, QStringLiteral("echo start\n"));
    // Closes the window so it does not remain open after the test.
    ScriptViewerWindow::closeCurrent();
}

void TestServicesPane::editorNamesAHealthAddressSetApart_data()
{
    QTest::addColumn<QString>("health"); // the stored address; empty: none
    QTest::addColumn<QString>("typedURL"); // typed into the URL field; empty: not touched
    QTest::addColumn<QString>("shown");  // the editor's line; empty: hidden
    const QString url = QStringLiteral("http://localhost:4001");
    // When the health address equals the URL, or there is none, no line is shown. This still holds
    // after a new URL is typed over the one it matched.
    QTest::newRow("the URL itself") << url << QString() << QString();
    QTest::newRow("none") << QString() << QString() << QString();
    QTest::newRow("the URL, then a new URL typed") << url << "http://localhost:5000" << QString();
    QTest::newRow("set apart") << "http://127.0.0.1:9/health" << QString() << "Checks http://127.0.0.1:9/health";
    QTest::newRow("set apart, a new URL typed") << "http://127.0.0.1:9/health" << "http://localhost:5000"
                                                << "Checks http://127.0.0.1:9/health";
}

// The switch says "Check the URL regularly"; where another address is
// checked (set through the API), the editor says which.
void TestServicesPane::editorNamesAHealthAddressSetApart()
{
    QFETCH(QString, health);
    QFETCH(QString, typedURL);
    QFETCH(QString, shown);
    ServiceConfig s = addService(QStringLiteral("a"), 4001);
    s.url = QStringLiteral("http://localhost:4001");
    s.healthCheckURL = health.isEmpty() ? std::nullopt : std::optional<QString>(health);
    config().services().replace(s);
    pane();
    // The editor is opened through the row's edit button rather than beginEdit.
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("service-edit-") + key(s)), Qt::LeftButton);
    if (!typedURL.isEmpty()) {
        // The field is cleared first so that the typed text replaces the URL.
        field("service-url")->clear();
        QTest::keyClicks(field("service-url"), typedURL);
    }
    auto *line = child<QLabel>(QStringLiteral("service-health-address"));
    QVERIFY(line);
    // The label always exists; only its visibility, measured relative to the pane, depends on the
    // case.
    QCOMPARE(line->isVisibleTo(m_pane.get()), !shown.isEmpty());
    if (!shown.isEmpty()) {
        QCOMPARE(line->accessibleName(), shown);
        // A tooltip, when present, repeats the accessible text exactly.
        QVERIFY(line->toolTip().isEmpty() || line->toolTip() == shown);
    }
}

ZORLA_TEST(TestServicesPane)
#include "tst_ServicesPane.moc"
