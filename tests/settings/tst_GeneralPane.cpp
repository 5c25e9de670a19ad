/*
 * Drives the General and About settings panes as a user or a screen reader would, and checks what
 * they store in the settings file and the autostart file, and what they tell the appearance,
 * language, login-item and update managers. Each test function, and each data row, gets a new
 * SettingsFixture from init, and cleanup destroys any pane before that fixture, because the pane
 * is built from the fixture's context. pane() builds a 600 by 900 GeneralSettingsTab, shows it and
 * keeps it in m_pane, replacing any earlier pane. child and segment find controls by object name
 * and by segment label. Tests that give the pane their own updater or language manager build
 * m_pane from a copied context, and some reset it before those locals go away.
 */
#include "InertChecks.h"
#include "SettingsFixture.h"
#include "app/AppearanceMode.h"
#include "common/FakeFileChooserPortal.h"
#include "common/PrivateSessionBus.h"
#include "common/TestMain.h"
#include "l10n/FormattedTexts.h"
#include "l10n/TextLookup.h"
#include "platform/AppSettings.h"
#include "settings/SettingsSection.h"
#include "settings/general/AboutSettingsTab.h"
#include "settings/general/AppVersion.h"
#include "settings/general/GeneralSettingsTab.h"
#include "support/FakeBackend.h"
#include "support/UpdateManager.h"
#include "widgets/InertControl.h"
#include "widgets/SegmentedPicker.h"
#include "widgets/SwitchToggle.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The General and About panes, on a real settings file and autostart folder.

class TestGeneralPane : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_f = std::make_unique<SettingsFixture>(); }
    void cleanup()
    {
        // The pane goes first because it was built from the fixture's context and must not outlive
        // it.
        m_pane.reset();
        m_f.reset();
    }
    void themeIsAppliedAtOnce_data();
    void themeIsAppliedAtOnce();
    void languageListAndChoice();
    void launchAtLoginWritesTheAutostartFile();
    void launchAtLoginWaitsForAnInstall();
    void automaticChecksSwitchBothUpdatePreferences();
    void versionLineAndUnavailableUpdater_data();
    void versionLineAndUnavailableUpdater();
    void checkButtonFollowsTheUpdater();
    void projectsFolderIsStoredAsTyped();
    void chosenFolderIsStoredAbsolute();
    void desktopSessionIsNotReached();
    void intervalPicker_data();
    void intervalPicker();
    void aboutVersionLine_data();
    void aboutVersionLine();
    void aboutShortcutsSpanTheBox_data();
    void aboutShortcutsSpanTheBox();

private:
    // Each call replaces m_pane, so a second call shows a new pane that reads its state afresh;
    // the reopen checks rely on this.
    GeneralSettingsTab *pane()
    {
        m_pane = std::make_unique<GeneralSettingsTab>(m_f->context());
        m_pane->resize(600, 900);
        m_pane->show();
        return m_pane.get();
    }
    template <typename T>
    T *child(const char *name)
    {
        return m_pane->findChild<T *>(QString::fromLatin1(name));
    }
    // Returns the segment of the named picker whose text equals label, or null when no segment
    // matches.
    QPushButton *segment(const char *picker, const QString &label)
    {
        for (QPushButton *s : child<SegmentedPicker>(picker)->segments()) {
            if (s->text() == label)
                return s;
        }
        return nullptr;
    }

    std::unique_ptr<SettingsFixture> m_f;
    std::unique_ptr<GeneralSettingsTab> m_pane;
};

void TestGeneralPane::themeIsAppliedAtOnce_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("raw");
    QTest::newRow("dark") << "Dark" << "dark";
    QTest::newRow("light") << "Light" << "light";
    QTest::newRow("system") << "System" << "system";
}

void TestGeneralPane::themeIsAppliedAtOnce()
{
    QFETCH(QString, label);
    QFETCH(QString, raw);
    // Starts from the other mode so the click is a real change: the dark row starts from light,
    // and the light and system rows start from dark.
    m_f->appearance.setMode(raw == QLatin1String("dark") ? AppearanceMode::light : AppearanceMode::dark);
    pane();
    QStringList labels;
    for (QPushButton *s : child<SegmentedPicker>("general-theme")->segments())
        labels << s->text();
    // The segments appear in this fixed order, whatever mode is current.
    QCOMPARE(labels, (QStringList{"System", "Light", "Dark"}));
    QTest::mouseClick(segment("general-theme", label), Qt::LeftButton);
    QCOMPARE(AppearanceModes::rawValue(m_f->appearance.mode()), raw);
    QCOMPARE(AppSettings::value(Preferences::appearanceMode), raw);
    QVERIFY(segment("general-theme", label)->isChecked());
    // Clicking the chosen segment again keeps it chosen.
    QTest::mouseClick(segment("general-theme", label), Qt::LeftButton);
    QVERIFY(segment("general-theme", label)->isChecked());
    QCOMPARE(AppearanceModes::rawValue(m_f->appearance.mode()), raw);
    // A change made elsewhere shows here too.
    m_f->appearance.setMode(AppearanceMode::light);
    QVERIFY(segment("general-theme", QStringLiteral("Light"))->isChecked());
    QVERIFY(!segment("general-theme", QStringLiteral("Dark"))->isChecked());
    // A screen reader toggles rather than clicks; it chooses all the same.
    segment("general-theme", QStringLiteral("Dark"))->toggle();
    QCOMPARE(m_f->appearance.mode(), AppearanceMode::dark);
    QVERIFY(!segment("general-theme", QStringLiteral("Light"))->isChecked());
}

void TestGeneralPane::languageListAndChoice()
{
    // An unknown code is stored before the pane exists, for the check below that nothing is
    // selected.
    AppSettings::setValue(Preferences::appLanguage, QStringLiteral("xx"));
    // A local manager placed in a copied context; the pane is built without being shown.
    LanguageManager languages;
    SettingsContext context = m_f->context();
    context.languages = &languages;
    m_pane = std::make_unique<GeneralSettingsTab>(context);
    auto *picker = child<QComboBox>("general-language");
    // The list has 40 entries: System Default at index 0, then language codes, with zh-Hans last
    // at index 39.
    QCOMPARE(picker->count(), 40);
    QCOMPARE(picker->itemData(0).toString(), QStringLiteral("system"));
    QCOMPARE(picker->itemText(0), QStringLiteral("System Default"));
    QCOMPARE(picker->itemData(39).toString(), QStringLiteral("zh-Hans"));
    // Norwegian once, and every name as its speakers write it.
    QCOMPARE(picker->findData(QStringLiteral("no")), -1);
    QCOMPARE(picker->itemText(picker->findData(QStringLiteral("nb"))), QStringLiteral("Norsk bokmål"));
    QCOMPARE(picker->itemText(picker->findData(QStringLiteral("fr"))), QStringLiteral("Français"));
    // A stored code that the list lacks selects nothing.
    QCOMPARE(picker->currentIndex(), -1);
    // Calling the activated signal emits it as a user's pick would. The choice reaches both the
    // manager and the stored preference.
    picker->activated(picker->findData(QStringLiteral("de")));
    QCOMPARE(languages.selectedLanguage(), QStringLiteral("de"));
    QCOMPARE(AppSettings::value(Preferences::appLanguage), QStringLiteral("de"));
    // Returns the selection to English after German was chosen; the labels that the other tests
    // compare, such as "System" and "Light", are English.
    languages.setSelectedLanguage(QStringLiteral("en"));
}

void TestGeneralPane::launchAtLoginWritesTheAutostartFile()
{
    // The path is read before the pane exists, and the checks below watch the file itself.
    const QString file = AutostartEntry::defaultFilePath();
    pane();
    auto *toggle = child<SwitchToggle>("general-launch-at-login");
    QVERIFY(!toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(QFileInfo::exists(file));
    QVERIFY(toggle->isChecked());
    QVERIFY(m_f->loginItem.isEnabled());
    // The toggle action of a screen reader does the same as a click.
    toggle->toggle();
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(!toggle->isChecked());
    QVERIFY(!m_f->loginItem.isEnabled());
    // The pane shows what the folder holds when it appears, not what the
    // manager last saw.
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The file is removed while the manager still reports the item enabled. The new pane must show
    // the switch off, and the manager then reports it disabled too.
    QVERIFY(QFile::remove(file));
    pane();
    QVERIFY(!child<SwitchToggle>("general-launch-at-login")->isChecked());
    QVERIFY(!m_f->loginItem.isEnabled());
}

void TestGeneralPane::launchAtLoginWaitsForAnInstall()
{
    // A copy run from a build folder with nothing installed: no program to
    // start at login, so the switch is off, cannot be turned on, and says why.
    LoginItemManager uninstalled(AutostartEntry(AutostartEntry::defaultFilePath(), QString()));
    SettingsContext context = m_f->context();
    context.loginItem = &uninstalled;
    // A pane on the stack, holding the uninstalled manager in its context; it is destroyed at the
    // end of this function, not in cleanup.
    GeneralSettingsTab pane(context);
    auto *toggle = pane.findChild<SwitchToggle *>(QStringLiteral("general-launch-at-login"));
    QVERIFY(toggle);
    QVERIFY(!toggle->isChecked());
    const QString reason = localized(QStringLiteral("settings.launchAtLoginNotInstalled"));
    QCOMPARE(toggle->accessibleDescription(), reason);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    inertButSaysWhy(toggle, reason);
    // Even the screen reader's toggle writes no autostart file.
    toggle->toggle();
    QVERIFY(!QFileInfo::exists(AutostartEntry::defaultFilePath()));
}

void TestGeneralPane::automaticChecksSwitchBothUpdatePreferences()
{
    Deployment deployment;
    // A feed URL on the local machine gives the updater a feed; compare the empty Deployment in
    // versionLineAndUnavailableUpdater.
    deployment.updateFeedURL = QUrl(QStringLiteral("http://127.0.0.1:9/feed.xml"));
    QNetworkAccessManager network;
    // Built with version 57, a cache folder inside the fixture's environment, default timing and
    // the real UTC clock.
    UpdateManager updates(&network, deployment, QStringLiteral("57"), m_f->env.path("cache"), UpdateManager::Timing{},
                          [] { return QDateTime::currentDateTimeUtc(); });
    SettingsContext context = m_f->context();
    context.updates = &updates;
    // Rebuilds the pane from the same context. The new pane is made before the assignment destroys
    // the old one.
    const auto show = [&] {
        m_pane = std::make_unique<GeneralSettingsTab>(context);
        m_pane->show();
    };
    show();
    // Showing stores nothing.
    QVERIFY(!AppSettings::contains(Preferences::automaticUpdateChecks));
    QVERIFY(!AppSettings::contains(Preferences::automaticUpdateDownloads));
    auto *toggle = child<SwitchToggle>("general-automatic-updates");
    // With nothing stored the switch starts on, and it is enabled because this updater has a feed.
    QVERIFY(toggle->isChecked());
    QVERIFY(toggle->isEnabled());
    // One click turns both preferences off, and both are stored as the text false.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(AppSettings::text(Preferences::automaticUpdateChecks).value_or(QString()), QStringLiteral("false"));
    QCOMPARE(AppSettings::text(Preferences::automaticUpdateDownloads).value_or(QString()), QStringLiteral("false"));
    toggle->toggle();
    QCOMPARE(AppSettings::text(Preferences::automaticUpdateChecks).value_or(QString()), QStringLiteral("true"));
    QCOMPARE(AppSettings::text(Preferences::automaticUpdateDownloads).value_or(QString()), QStringLiteral("true"));
    // A new pane reads the stored true back.
    show();
    QVERIFY(child<SwitchToggle>("general-automatic-updates")->isChecked());
    // Destroyed here so the pane, whose context points at the local updater, does not outlive it.
    m_pane.reset();
}

void TestGeneralPane::versionLineAndUnavailableUpdater_data()
{
    QTest::addColumn<bool>("updater"); // an updater without a feed, or none at all
    QTest::newRow("no feed deployed") << true;
    QTest::newRow("no updater") << false;
}

// Without an update feed nothing looks for updates, and the pane says so:
// the switch is off and cannot be changed, whatever was stored, and Check
// Now says why it is greyed out.
void TestGeneralPane::versionLineAndUnavailableUpdater()
{
    QFETCH(bool, updater);
    // Stored on, so the test can show that the switch stays off whatever was stored.
    AppSettings::setValue(Preferences::automaticUpdateChecks, true);
    QNetworkAccessManager network;
    UpdateManager updates(&network, Deployment{}, QStringLiteral("57"), m_f->env.path("cache"), UpdateManager::Timing{},
                          [] { return QDateTime::currentDateTimeUtc(); });
    SettingsContext context = m_f->context();
    // The no-feed row passes an updater built on an empty Deployment. The other row leaves the
    // context's updater as the fixture gives it.
    if (updater)
        context.updates = &updates;
    m_pane = std::make_unique<GeneralSettingsTab>(context);
    m_pane->show();
    // The label must match the localized version line built from the app's version and build
    // strings.
    QCOMPARE(child<QLabel>("general-version")->text(), L10n::settingsCurrentVersion(appVersionString(), appBuildString()));
    QVERIFY(child<QLabel>("general-version")->text().startsWith(QStringLiteral("Version ")));
    const QString reason = localized(QStringLiteral("updates.unavailable"));
    auto *check = child<QPushButton>("general-check-now");
    inertButSaysWhy(check, reason);
    // A visible label repeats the same reason next to the controls.
    QVERIFY(child<QLabel>("general-updates-unavailable")->isVisible());
    QCOMPARE(child<QLabel>("general-updates-unavailable")->text(), reason);
    auto *toggle = child<SwitchToggle>("general-automatic-updates");
    QVERIFY(!toggle->isChecked());
    QCOMPARE(toggle->accessibleDescription(), reason);
    inertButSaysWhy(toggle, reason);
    // The stored choice is left as it was.
    QCOMPARE(AppSettings::text(Preferences::automaticUpdateChecks).value_or(QString()), QStringLiteral("true"));
    // Empty and blank versions both fall back to a question mark, and any other version passes
    // through unchanged.
    QCOMPARE(versionOrUnknown(""), QStringLiteral("?"));
    QCOMPARE(versionOrUnknown(" "), QStringLiteral("?"));
    QCOMPARE(versionOrUnknown("2.1"), QStringLiteral("2.1"));
    // Destroyed before the local updater and network manager go out of scope.
    m_pane.reset();
}

void TestGeneralPane::checkButtonFollowsTheUpdater()
{
    FakeBackend backend;
    // The feed has a channel but no items, so the check ends with noUpdateFound.
    backend.setReply("/feed.xml", {200, "<rss version=\"2.0\"><channel><title>t</title></channel></rss>", {}});
    Deployment deployment;
    deployment.updateFeedURL = QUrl(backend.url(QStringLiteral("/feed.xml")));
    QNetworkAccessManager network;
    UpdateManager updates(&network, deployment, QStringLiteral("57"), m_f->env.path("cache"), UpdateManager::Timing{},
                          [] { return QDateTime::currentDateTimeUtc(); });
    SettingsContext context = m_f->context();
    context.updates = &updates;
    m_pane = std::make_unique<GeneralSettingsTab>(context);
    m_pane->show();
    QVERIFY(!child<QLabel>("general-updates-unavailable"));
    auto *check = child<QPushButton>("general-check-now");
    QVERIFY(check->isEnabled());
    // The spy is attached before the click so it cannot miss the signal.
    QSignalSpy none(&updates, &UpdateManager::noUpdateFound);
    QTest::mouseClick(check, Qt::LeftButton);
    // Inert while the check runs, saying so, and a second press starts no
    // other; back when it is done.
    inertButSaysWhy(check, localized(QStringLiteral("updates.checkRunning")));
    QVERIFY(!InertControl::looksEnabled(check));
    // Waits up to 30 seconds for the check to end. The button then looks enabled again, and the
    // feed was fetched exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(none.size(), 1, 30000);
    QVERIFY(InertControl::looksEnabled(check));
    QCOMPARE(backend.count("/feed.xml"), 1);
    // The user's check leaves the throttle of background checks alone.
    QVERIFY(!updates.lastBackgroundCheckAt());
    // The switch goes through the updater, which keeps both preferences.
    QTest::mouseClick(child<SwitchToggle>("general-automatic-updates"), Qt::LeftButton);
    QCOMPARE(AppSettings::text(Preferences::automaticUpdateChecks).value_or(QString()), QStringLiteral("false"));
    QCOMPARE(AppSettings::text(Preferences::automaticUpdateDownloads).value_or(QString()), QStringLiteral("false"));
    // The updater itself now reports automatic checks off, not just the stored text.
    QVERIFY(!updates.automaticChecks());
    m_pane.reset();
}

void TestGeneralPane::projectsFolderIsStoredAsTyped()
{
    pane();
    auto *field = child<QLineEdit>("general-projects");
    // The default is shown in the field, but nothing is stored until the user edits it.
    QCOMPARE(field->text(), QStringLiteral("~/Projects/github"));
    QVERIFY(!AppSettings::contains(Preferences::projectsScanDir));
    field->selectAll();
    // Erasing the text stores an empty string: the key now exists, and the fallback "x" in
    // value_or shows the value is empty rather than absent.
    QTest::keyClick(field, Qt::Key_Backspace);
    QVERIFY(AppSettings::contains(Preferences::projectsScanDir));
    QCOMPARE(AppSettings::text(Preferences::projectsScanDir).value_or(QStringLiteral("x")), QString());
    // Typing stores on each key. The result is kept exactly as typed, with the tilde left as it
    // is.
    QTest::keyClicks(field, QStringLiteral("~/code"));
    QCOMPARE(AppSettings::value(Preferences::projectsScanDir), QStringLiteral("~/code"));
    // A screen reader sets the whole text at once.
    field->setText(QStringLiteral("/srv/src"));
    QCOMPARE(AppSettings::value(Preferences::projectsScanDir), QStringLiteral("/srv/src"));
    // After setting the text back to ~/code, a new pane shows the stored text unchanged.
    field->setText(QStringLiteral("~/code"));
    pane();
    QCOMPARE(child<QLineEdit>("general-projects")->text(), QStringLiteral("~/code"));
}

void TestGeneralPane::chosenFolderIsStoredAbsolute()
{
    // A real folder under the home folder, created first so the dialog can select it.
    const QString folder = QDir::homePath() + QStringLiteral("/work/projects");
    QVERIFY(QDir().mkpath(folder));
    pane();
    QTest::mouseClick(child<QWidget>("general-choose-folder"), Qt::LeftButton);
    // The pane keeps the dialog it opened; the QPointer turns null if that dialog is deleted.
    QPointer<QFileDialog> dialog = m_pane->folderDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
    // Cancelled: nothing changes.
    dialog->reject();
    QVERIFY(!AppSettings::contains(Preferences::projectsScanDir));
    // Runs pending deferred deletions, so a rejected dialog scheduled with deleteLater is gone
    // before the second one opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The second dialog is opened by calling the slot directly instead of clicking.
    m_pane->chooseProjectsFolder();
    dialog = m_pane->folderDialog();
    // The dialog starts in the parent folder, written with "..", and the folder is selected.
    // accept is then invoked by name through the meta-object.
    dialog->setDirectory(folder + QStringLiteral("/.."));
    dialog->selectFile(folder);
    QMetaObject::invokeMethod(dialog, "accept");
    // The stored value is the absolute folder, and the field shows the same text.
    QCOMPARE(AppSettings::value(Preferences::projectsScanDir), folder);
    QCOMPARE(child<QLineEdit>("general-projects")->text(), folder);
}

// Run inside a desktop session, a test reaches nothing of it: here the
// session bus has a file chooser portal (which would cancel at once), and the
// folder test, run as a developer runs it, still gets its own dialog.
void TestGeneralPane::desktopSessionIsNotReached()
{
    PrivateSessionBus bus;
    QVERIFY(bus.isValid());
    // The child gets this bus through DBUS_SESSION_BUS_ADDRESS, so any portal call it made would
    // land here and be counted.
    FakeFileChooserPortal portal(bus.address());
    QVERIFY(portal.isRegistered());
    portal.setMode(FakeFileChooserPortal::Mode::cancel);
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same test binary again, limited to chosenFolderIsStoredAbsolute.
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("TestGeneralPane"), QStringLiteral("chosenFolderIsStoredAbsolute")});
    QVERIFY(run.waitForStarted());
    // The portal answers through this loop, so it turns meanwhile.
    QVERIFY(QTest::qWaitFor([&run] { return run.state() == QProcess::NotRunning; }, 120000));
    const QByteArray output = run.readAll();
    // The child's output, with stdout and stderr merged, is shown if the child crashes or fails.
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
    // No call reached the portal, so the child's folder dialog was its own.
    QCOMPARE(portal.calls(), 0);
}

void TestGeneralPane::intervalPicker_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: absent
    QTest::addColumn<QString>("shown");   // empty: no segment
    QTest::newRow("absent is 30") << QVariant() << "30s";
    QTest::newRow("10") << QVariant(10.0) << "10s";
    QTest::newRow("60") << QVariant(60.0) << "60s";
    // 45 matches no segment, so no segment is checked.
    QTest::newRow("other value") << QVariant(45.0) << "";
}

void TestGeneralPane::intervalPicker()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    // Absent rows store nothing, and the pane then shows 30s.
    if (stored.isValid())
        AppSettings::setValue(Preferences::defaultCheckInterval, stored.toDouble());
    pane();
    // Exactly the segment labelled shown is checked; when shown is empty, none is.
    for (QPushButton *s : child<SegmentedPicker>("general-interval")->segments())
        QCOMPARE(s->isChecked(), s->text() == shown);
    // Showing stores nothing; a stored odd value stays until a segment is picked.
    QCOMPARE(AppSettings::contains(Preferences::defaultCheckInterval), stored.isValid());
    QTest::mouseClick(segment("general-interval", QStringLiteral("60s")), Qt::LeftButton);
    // A picked segment is stored as a double, such as 60.0 for 60s.
    QCOMPARE(AppSettings::value(Preferences::defaultCheckInterval), 60.0);
    QTest::mouseClick(segment("general-interval", QStringLiteral("10s")), Qt::LeftButton);
    QCOMPARE(AppSettings::value(Preferences::defaultCheckInterval), 10.0);
    // Choosing 10s unchecks 60s.
    QVERIFY(!segment("general-interval", QStringLiteral("60s"))->isChecked());
}

void TestGeneralPane::aboutVersionLine_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("line");
    QTest::newRow("set") << "3.0" << "v3.0";
    // An empty or blank version falls back to v1.0.0; a set version is shown with a v in front.
    QTest::newRow("missing") << "" << "v1.0.0";
    QTest::newRow("blank") << " " << "v1.0.0";
}

void TestGeneralPane::aboutVersionLine()
{
    QFETCH(QString, version);
    QFETCH(QString, line);
    // No show is needed here: the labels are read straight after construction.
    AboutSettingsTab about(version);
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("about-version"))->text(), line);
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("about-name"))->text(), QStringLiteral("Zorla Varuv"));
}

void TestGeneralPane::aboutShortcutsSpanTheBox_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("narrow") << 460;
    QTest::newRow("wide") << 1200;
}

void TestGeneralPane::aboutShortcutsSpanTheBox()
{
    QFETCH(int, width);
    AboutSettingsTab about(QStringLiteral("1.0"));
    // The two rows check that the layout holds at a narrow and at a wide width.
    about.resize(width, 400);
    about.show();
    auto *box = about.findChild<SettingsSection *>(QStringLiteral("about-shortcuts"))->box();
    QList<QLabel *> labels = box->findChildren<QLabel *>();
    // The shortcuts box holds five labels.
    QCOMPARE(labels.size(), 5);
    for (QLabel *label : labels) {
        const QRect r(label->mapTo(box, QPoint()), label->size());
        // Labels that mention the tray icon or start with Ctrl+Q form the right-hand column, and
        // the rest form the left.
        const bool how = label->text().contains(QStringLiteral("tray icon")) || label->text().startsWith(QStringLiteral("Ctrl+Q"));
        if (how)
            QCOMPARE(r.right(), box->width() - 12 - 1);
        else
            QCOMPARE(r.left(), 12);
    }
}

ZORLA_TEST(TestGeneralPane)
#include "tst_GeneralPane.moc"
