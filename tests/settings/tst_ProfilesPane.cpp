/*
 * Exercises the profiles settings pane against the shell's config model and the profiles.json file
 * that the fixture writes. Each test seeds services and profiles straight into the config model
 * with addService and addProfile, and only then builds the pane with pane(), because the pane
 * reads the store when it is built. Widgets are reached through object names such as
 * "profile-row-" plus the profile's key, found with child(). settle() runs the next event turn so
 * that rebuilt rows exist before they are checked. Writes are checked in two ways: the fixture's
 * saves counter and the file contents read back by savedProfiles().
 */
#include "SettingsFixture.h"
#include "common/TestMain.h"
#include "settings/SettingsView.h"
#include "settings/general/ProfilesSettingsTab.h"
#include "state/ConfigModel.h"
#include "state/DazivState.h"
#include "widgets/InertControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

// The profiles pane on the shell's real store and configuration files.
class TestProfilesPane : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_f = std::make_unique<SettingsFixture>(); }
    void cleanup()
    {
        // The pane was built from the fixture's context, so it is destroyed before the fixture.
        m_pane.reset();
        m_f.reset();
    }
    void emptyStoreAndAFirstProfile();
    void newProfileStartsWithEveryServiceTicked();
    void onlySaveDeleteAndArrowsWrite();
    void addAndEditDropTheOpenDraft();
    void editSavesTheDraftInPlace();
    void savingAProfileThatLeftTheStoreChangesNothing();
    void deleteHandsTheActiveMarkOn_data();
    void deleteHandsTheActiveMarkOn();
    void rowsFollowTheOrderAndArrowsRenumber_data();
    void rowsFollowTheOrderAndArrowsRenumber();
    void summaryListsServicesInStoreOrder();
    void servicesShowInTheirOrderAsEverywhere();
    void closingTheWindowDropsTheDraft();
    void editorFitsTheSmallestWindow();

private:
    // Tests and pane share this one config model, reached through the fixture's delegate, so a
    // change made here is what the pane sees.
    ConfigModel &config() { return m_f->delegate.dazivState()->config(); }
    ServiceConfig addService(const QString &name, const QString &emoji, int port, qint64 order = -1)
    {
        ServiceConfig s;
        s.id = QUuid::createUuid();
        s.name = name;
        s.iconEmoji = emoji;
        s.port = port;
        // With the default order of -1, a service takes the current service count as its order, so
        // three defaulted services get orders 0, 1 and 2. A non-negative order is used as given,
        // which lets a test store services in one sequence while their orders say another.
        s.order = order < 0 ? config().services().size() : order;
        config().services().append(s);
        return s;
    }
    // Appends to the stored list with whatever order is given, so stored index and shown position
    // can differ; the service list defaults to empty.
    EnvironmentProfile addProfile(const QString &name, qint64 order, const QList<QUuid> &services = {})
    {
        EnvironmentProfile p;
        p.id = QUuid::createUuid();
        p.name = name;
        p.order = order;
        p.serviceIds = services;
        config().profiles().append(p);
        return p;
    }
    // Each call builds a fresh 600×800 pane and replaces any earlier one, so it must come after
    // the store is seeded.
    ProfilesSettingsTab *pane()
    {
        m_pane = std::make_unique<ProfilesSettingsTab>(m_f->context());
        m_pane->resize(600, 800);
        m_pane->show();
        return m_pane.get();
    }
    template <typename T>
    T *child(const QString &name)
    {
        return m_pane->findChild<T *>(name);
    }
    // Object names use the id without braces, so this string is the suffix of every per-profile
    // widget name.
    static QString key(const EnvironmentProfile &p) { return p.id.toString(QUuid::WithoutBraces); }
    // Rows are built again on the next turn after a change.
    void settle() { QCoreApplication::processEvents(); }
    // Walks the profiles sorted by order and keeps each name whose row widget exists and is
    // visible. The result therefore follows the store's order, not the row widgets' layout, and a
    // row replaced by the editor drops out.
    QStringList shownNames()
    {
        QStringList names;
        for (const EnvironmentProfile &p : config().profiles().sortedByOrder()) {
            if (auto *row = child<QWidget>(QStringLiteral("profile-row-") + key(p)); row && row->isVisible())
                names << p.name;
        }
        return names;
    }
    // Returns an empty array when profiles.json cannot be opened. It also does so when the file
    // holds no JSON array, because QJsonDocument::array() is empty in that case.
    QJsonArray savedProfiles()
    {
        QFile file(m_f->configFile("profiles.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    std::unique_ptr<SettingsFixture> m_f;
    std::unique_ptr<ProfilesSettingsTab> m_pane;
};

void TestProfilesPane::emptyStoreAndAFirstProfile()
{
    pane();
    // With no profiles the empty-state label shows; after Add it no longer exists at all, not
    // merely hidden.
    QVERIFY(child<QLabel>(QStringLiteral("profiles-none"))->isVisible());
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("profiles-add")), Qt::LeftButton);
    QVERIFY(!child<QLabel>(QStringLiteral("profiles-none")));
    QVERIFY(child<QWidget>(QStringLiteral("profiles-new-section"))->isVisible());
    QVERIFY(child<QLabel>(QStringLiteral("profiles-no-services"))->isVisible());
    auto *name = child<QLineEdit>(QStringLiteral("profiles-name"));
    QCOMPARE(name->text(), QString());
    QCOMPARE(name->placeholderText(), QStringLiteral("e.g. Frontend"));
    auto *save = child<QPushButton>(QStringLiteral("profiles-save"));
    // Save starts out looking disabled while the name is empty.
    QVERIFY(!InertControl::looksEnabled(save));
    // One blank is a name; it is not trimmed.
    QTest::keyClick(name, Qt::Key_Space);
    QVERIFY(InertControl::looksEnabled(save));
    QTest::keyClick(name, Qt::Key_Backspace);
    QVERIFY(!InertControl::looksEnabled(save));
    // A screen reader sets the whole text at once.
    name->setText(QStringLiteral("Front"));
    QVERIFY(InertControl::looksEnabled(save));
    // Typing appends to "Front", so the name saved below is "Frontend".
    QTest::keyClicks(name, QStringLiteral("end"));
    QTest::mouseClick(save, Qt::LeftButton);
    settle();
    QCOMPARE(config().profiles().size(), 1);
    const EnvironmentProfile saved = config().profiles().at(0);
    QCOMPARE(saved.name, QStringLiteral("Frontend"));
    QVERIFY(saved.serviceIds.isEmpty());
    // The first profile in an empty store gets order 0.
    QCOMPARE(saved.order, 0);
    QVERIFY(!saved.autoStartOnLogin);
    // Saving never makes a profile active.
    QCOMPARE(config().activeProfileId(), std::nullopt);
    // An empty service list reads "No services", and no active-mark widget is created for the new
    // row.
    QCOMPARE(child<QLabel>(QStringLiteral("profile-summary-") + key(saved))->text(), QStringLiteral("No services"));
    QVERIFY(!child<QWidget>(QStringLiteral("profile-active-") + key(saved)));
    QCOMPARE(savedProfiles().size(), 1);
    // Exactly one write happens, and the draft is cleared once it is saved.
    QCOMPARE(m_f->saves, 1);
    QVERIFY(!m_pane->draft());
}

void TestProfilesPane::newProfileStartsWithEveryServiceTicked()
{
    const ServiceConfig web = addService(QStringLiteral("Web"), QStringLiteral("🌐"), 3000);
    const ServiceConfig api = addService(QStringLiteral("A&PI"), QStringLiteral("⚙️"), 8080);
    addProfile(QStringLiteral("One"), 0);
    addProfile(QStringLiteral("Two"), 5);
    pane();
    m_pane->addProfile();
    // The existing orders are 0 and 5, yet the draft gets 2: the profile count, not the highest
    // order plus one.
    QCOMPARE(m_pane->draft()->order, 2);
    // A new draft ticks every service, in service order.
    QCOMPARE(m_pane->draft()->serviceIds, (QList<QUuid>{web.id, api.id}));
    auto *webBox = child<QCheckBox>(QStringLiteral("profiles-service-") + web.id.toString(QUuid::WithoutBraces));
    auto *apiBox = child<QCheckBox>(QStringLiteral("profiles-service-") + api.id.toString(QUuid::WithoutBraces));
    QVERIFY(webBox->isChecked() && apiBox->isChecked());
    // A service's name is shown as it is, "&" included.
    QCOMPARE(apiBox->accessibleName(), QStringLiteral("A&PI"));
    // The text doubles the ampersand so Qt does not take it as a mnemonic marker, while the
    // accessible name keeps the single "&".
    QVERIFY(apiBox->text().contains(QStringLiteral("A&&PI")));
    // Clicking Web unticks it, so only the API service is saved.
    QTest::mouseClick(webBox, Qt::LeftButton);
    QTest::keyClicks(child<QLineEdit>(QStringLiteral("profiles-name")), QStringLiteral("Back"));
    // Return in the name field saves, just as the Save button does.
    QTest::keyClick(child<QLineEdit>(QStringLiteral("profiles-name")), Qt::Key_Return);
    settle();
    // The new profile is appended at stored index 2, after One and Two.
    const EnvironmentProfile saved = config().profiles().at(2);
    QCOMPARE(saved.name, QStringLiteral("Back"));
    QCOMPARE(saved.serviceIds, (QList<QUuid>{api.id}));
    // Order 2 lists between One (0) and Two (5).
    QCOMPARE(shownNames(), (QStringList{"One", "Back", "Two"}));
}

void TestProfilesPane::onlySaveDeleteAndArrowsWrite()
{
    addService(QStringLiteral("Web"), QStringLiteral("🌐"), 3000);
    const EnvironmentProfile one = addProfile(QStringLiteral("One"), 0);
    addProfile(QStringLiteral("Two"), 1);
    pane();
    m_pane->addProfile();
    QTest::keyClicks(child<QLineEdit>(QStringLiteral("profiles-name")), QStringLiteral("x"));
    // Cancelling a new draft drops the typed "x" without writing.
    m_pane->cancelEdit();
    m_pane->beginEdit(one.id);
    settle();
    // Ticking a service in an existing profile's draft and then cancelling must leave the stored
    // profile equal to its copy.
    m_pane->setServiceIncluded(config().services().at(0).id, true);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("profiles-cancel")), Qt::LeftButton);
    settle();
    QCOMPARE(m_f->saves, 0);
    QCOMPARE(config().profiles().at(0), one);
    // An arrow press writes at once, before the next event turn.
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("profile-down-") + key(one)), Qt::LeftButton);
    QCOMPARE(m_f->saves, 1);
    settle();
    // Delete is the second write, bringing the count to 2.
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("profile-delete-") + key(one)), Qt::LeftButton);
    QCOMPARE(m_f->saves, 2);
}

void TestProfilesPane::addAndEditDropTheOpenDraft()
{
    const EnvironmentProfile one = addProfile(QStringLiteral("One"), 0);
    const EnvironmentProfile two = addProfile(QStringLiteral("Two"), 1);
    pane();
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("profile-edit-") + key(one)), Qt::LeftButton);
    settle();
    // The row gives way to the editor.
    QVERIFY(!child<QWidget>(QStringLiteral("profile-row-") + key(one)));
    QVERIFY(child<QWidget>(QStringLiteral("profiles-editor-section"))->isVisible());
    QCOMPARE(child<QLineEdit>(QStringLiteral("profiles-name"))->text(), QStringLiteral("One"));
    QTest::keyClicks(child<QLineEdit>(QStringLiteral("profiles-name")), QStringLiteral(" changed"));
    // Add while One is being edited throws away the " changed" text; the stored name stays "One"
    // and its row returns.
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("profiles-add")), Qt::LeftButton);
    settle();
    QVERIFY(m_pane->isCreatingNew());
    QCOMPARE(m_pane->draft()->name, QString());
    QCOMPARE(config().profiles().at(0).name, QStringLiteral("One"));
    QVERIFY(child<QWidget>(QStringLiteral("profile-row-") + key(one))->isVisible());
    // Editing Two replaces the open new draft: the new-profile section goes away and nothing is
    // added or written.
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("profile-edit-") + key(two)), Qt::LeftButton);
    settle();
    QVERIFY(!m_pane->isCreatingNew());
    QCOMPARE(m_pane->editingProfileId(), std::optional<QUuid>(two.id));
    QVERIFY(!child<QWidget>(QStringLiteral("profiles-new-section")));
    QCOMPARE(config().profiles().size(), 2);
    QCOMPARE(m_f->saves, 0);
}

void TestProfilesPane::editSavesTheDraftInPlace()
{
    const ServiceConfig web = addService(QStringLiteral("Web"), QStringLiteral("🌐"), 3000);
    // Built by hand so that order 7 and autoStartOnLogin can be set, which addProfile does not do.
    EnvironmentProfile one;
    one.id = QUuid::createUuid();
    one.name = QStringLiteral("One");
    one.order = 7;
    one.autoStartOnLogin = true;
    config().profiles().append(one);
    addProfile(QStringLiteral("Two"), 1);
    pane();
    m_pane->beginEdit(one.id);
    auto *name = child<QLineEdit>(QStringLiteral("profiles-name"));
    // Selecting all first makes the typed text replace "One" instead of appending to it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Renamed"));
    // One starts with no services, so this click ticks Web.
    QTest::mouseClick(child<QCheckBox>(QStringLiteral("profiles-service-") + web.id.toString(QUuid::WithoutBraces)),
                      Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("profiles-save")), Qt::LeftButton);
    settle();
    const EnvironmentProfile saved = config().profiles().at(0);
    QCOMPARE(saved.id, one.id);
    QCOMPARE(saved.name, QStringLiteral("Renamed"));
    QCOMPARE(saved.serviceIds, (QList<QUuid>{web.id}));
    // Fields the editor does not show, order and auto-start, keep their stored values through the
    // save.
    QCOMPARE(saved.order, 7);
    QVERIFY(saved.autoStartOnLogin);
    // The file on disk has the new name at the same index as the store.
    QCOMPARE(savedProfiles().at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Renamed"));
    QVERIFY(child<QWidget>(QStringLiteral("profile-row-") + key(one))->isVisible());
}

void TestProfilesPane::savingAProfileThatLeftTheStoreChangesNothing()
{
    const EnvironmentProfile one = addProfile(QStringLiteral("One"), 0);
    const EnvironmentProfile two = addProfile(QStringLiteral("Two"), 1);
    pane();
    m_pane->beginEdit(one.id);
    m_pane->setDraftName(QStringLiteral("Ghost"));
    // The profile is removed from the store behind the pane while its draft is open.
    config().profiles().remove(one.id);
    // The save does not bring the removed profile back: only Two remains and the draft is cleared,
    // with one write counted.
    m_pane->saveEdit();
    settle();
    QCOMPARE(config().profiles().size(), 1);
    QCOMPARE(config().profiles().at(0), two);
    QVERIFY(!m_pane->draft());
    QCOMPARE(m_f->saves, 1);
}

// Profiles A, B and C get orders 2, 1 and 0 and are stored in that sequence.
void TestProfilesPane::deleteHandsTheActiveMarkOn_data()
{
    QTest::addColumn<int>("active");   // index in stored order; -1: none
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("expected"); // index in stored order after the delete; -1: none
    // Stored order A, B, C; shown by order: C, B, A.
    QTest::newRow("active deleted: first left in stored order") << 0 << 0 << 0;
    QTest::newRow("active in the middle") << 1 << 1 << 0;
    QTest::newRow("another deleted") << 2 << 0 << 1;
    QTest::newRow("none active") << -1 << 1 << -1;
}

void TestProfilesPane::deleteHandsTheActiveMarkOn()
{
    QFETCH(int, active);
    QFETCH(int, deleted);
    QFETCH(int, expected);
    // The orders are the reverse of the stored sequence, so the rows show C, B, A.
    const QList<EnvironmentProfile> profiles{addProfile(QStringLiteral("A"), 2), addProfile(QStringLiteral("B"), 1),
                                             addProfile(QStringLiteral("C"), 0)};
    if (active >= 0)
        config().setActiveProfileId(profiles.at(active).id);
    pane();
    QCOMPARE(shownNames(), (QStringList{"C", "B", "A"}));
    for (int i = 0; i < 3; ++i) {
        // An active-mark widget exists only on the active profile's row.
        QCOMPARE(bool(child<QWidget>(QStringLiteral("profile-active-") + key(profiles.at(i)))), i == active);
    }
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("profile-delete-") + key(profiles.at(deleted))), Qt::LeftButton);
    settle();
    QVERIFY(!config().profiles().contains(profiles.at(deleted).id));
    if (expected < 0) {
        QCOMPARE(config().activeProfileId(), std::nullopt);
    } else {
        const EnvironmentProfile now = config().profiles().at(expected);
        QCOMPARE(config().activeProfileId(), std::optional<QUuid>(now.id));
        QVERIFY(child<QWidget>(QStringLiteral("profile-active-") + key(now))->isVisible());
    }
    // After one delete the file holds the two profiles left.
    QCOMPARE(savedProfiles().size(), 2);
    // The last one deleted leaves none active.
    if (active >= 0) {
        // Deleting the stored-first profile over and over hands the mark on each time, until the
        // last delete leaves none active and the empty-state label returns.
        while (!config().profiles().isEmpty()) {
            m_pane->deleteProfile(config().profiles().at(0).id);
            settle();
        }
        QCOMPARE(config().activeProfileId(), std::nullopt);
        QVERIFY(child<QLabel>(QStringLiteral("profiles-none"))->isVisible());
    }
}

void TestProfilesPane::rowsFollowTheOrderAndArrowsRenumber_data()
{
    // In the first row, orders 10, 3 and 7 show B, C, A; moving B down swaps it with C. In the
    // second row, the tie between A and B at order 1 keeps stored order, giving C, A, B; moving B
    // up gives C, B, A. The single-profile row presses nothing.
    QTest::addColumn<QList<qint64>>("orders"); // of A, B, C, … in stored order
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("moved");        // the name whose arrow is pressed
    QTest::addColumn<bool>("down");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("gapped orders, first down") << QList<qint64>{10, 3, 7} << QStringList{"B", "C", "A"} << "B" << true
                                               << QStringList{"C", "B", "A"};
    QTest::newRow("equal orders keep stored sequence, last up")
        << QList<qint64>{1, 1, 0} << QStringList{"C", "A", "B"} << "B" << false << QStringList{"C", "B", "A"};
    QTest::newRow("single profile") << QList<qint64>{4} << QStringList{"A"} << "" << false << QStringList{"A"};
}

void TestProfilesPane::rowsFollowTheOrderAndArrowsRenumber()
{
    QFETCH(QList<qint64>, orders);
    QFETCH(QStringList, shown);
    QFETCH(QString, moved);
    QFETCH(bool, down);
    QFETCH(QStringList, after);
    QMap<QString, EnvironmentProfile> byName;
    for (qsizetype i = 0; i < orders.size(); ++i) {
        // Names are letters taken from the stored index: A for 0, B for 1, and so on.
        const QString name(QChar(char16_t(u'A' + i)));
        byName.insert(name, addProfile(name, orders.at(i)));
    }
    pane();
    QCOMPARE(shownNames(), shown);
    // The first row cannot go up, the last cannot go down.
    QVERIFY(!child<QAbstractButton>(QStringLiteral("profile-up-") + key(byName.value(shown.first())))->isEnabled());
    QVERIFY(!child<QAbstractButton>(QStringLiteral("profile-down-") + key(byName.value(shown.last())))->isEnabled());
    if (moved.isEmpty())
        return;
    const QString arrow = down ? QStringLiteral("profile-down-") : QStringLiteral("profile-up-");
    QTest::mouseClick(child<QAbstractButton>(arrow + key(byName.value(moved))), Qt::LeftButton);
    settle();
    QCOMPARE(shownNames(), after);
    const QList<EnvironmentProfile> sorted = config().profiles().sortedByOrder();
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        QCOMPARE(sorted.at(i).name, after.at(i));
        // After any move the orders are rewritten as 0 to n−1 in shown sequence, whatever gaps
        // were there before; for example, orders 10, 3 and 7 become C=0, B=1, A=2.
        QCOMPARE(sorted.at(i).order, i);
    }
    // A move is one write, and the file then holds every profile.
    QCOMPARE(m_f->saves, 1);
    QCOMPARE(savedProfiles().size(), orders.size());
}

void TestProfilesPane::summaryListsServicesInStoreOrder()
{
    const ServiceConfig a = addService(QStringLiteral("Alpha"), QStringLiteral("🅰"), 1);
    const ServiceConfig b = addService(QStringLiteral("Beta"), QStringLiteral("🅱"), 2);
    // The profile lists Beta, then an unknown id, then Alpha. The summary follows the service
    // store instead: Alpha before Beta, the unknown id skipped, and entries joined by a middle dot
    // with two spaces on each side.
    const EnvironmentProfile p = addProfile(QStringLiteral("P"), 0, {b.id, QUuid::createUuid(), a.id});
    pane();
    QCOMPARE(child<QLabel>(QStringLiteral("profile-summary-") + key(p))->text(),
             QStringLiteral("🅰 Alpha  \u00B7  🅱 Beta"));
    // The static summary can be called without the pane; a profile whose only id is unknown reads
    // "No services". This call also appends Q to the store.
    QCOMPARE(ProfilesSettingsTab::servicesSummary(config(), addProfile(QStringLiteral("Q"), 1, {QUuid::createUuid()})),
             QStringLiteral("No services"));
    // A renamed service shows at once.
    ServiceConfig renamed = b;
    renamed.name = QStringLiteral("Gamma");
    // The summary label updates on the next turn without building the pane again.
    config().services().replace(renamed);
    settle();
    QVERIFY(child<QLabel>(QStringLiteral("profile-summary-") + key(p))->text().endsWith(QStringLiteral("Gamma")));
}

// A list kept in another sequence than its orders (a service added with a
// low order) shows as the dashboard and the Services pane show it.
void TestProfilesPane::servicesShowInTheirOrderAsEverywhere()
{
    // Stored as api, web, worker with orders 0, 2 and 1, so by order they run api, worker, web.
    const ServiceConfig api = addService(QStringLiteral("api"), QStringLiteral("🅰"), 1, 0);
    const ServiceConfig web = addService(QStringLiteral("web"), QStringLiteral("🌐"), 2, 2);
    const ServiceConfig worker = addService(QStringLiteral("worker"), QStringLiteral("🛠"), 3, 1);
    // The profile's own list is web, worker, api, but both the summary and a new draft use the
    // service order.
    const EnvironmentProfile p = addProfile(QStringLiteral("P"), 0, {web.id, worker.id, api.id});
    pane();
    QCOMPARE(child<QLabel>(QStringLiteral("profile-summary-") + key(p))->text(),
             QStringLiteral("🅰 api  ·  🛠 worker  ·  🌐 web"));
    m_pane->addProfile();
    const QList<QUuid> inOrder{api.id, worker.id, web.id};
    QCOMPARE(m_pane->draft()->serviceIds, inOrder);
    QList<QUuid> ticks;
    // Each checkbox's id is parsed from the text after the "profiles-service-" prefix, in the
    // order findChildren returns the boxes.
    for (QCheckBox *box : m_pane->findChildren<QCheckBox *>()) {
        const QString name = box->objectName();
        if (name.startsWith(QStringLiteral("profiles-service-")))
            ticks.append(QUuid::fromString(name.mid(int(qstrlen("profiles-service-")))));
    }
    QCOMPARE(ticks, inOrder);
}

void TestProfilesPane::closingTheWindowDropsTheDraft()
{
    addProfile(QStringLiteral("One"), 0);
    // Goes through the real settings window and its Profiles tab, not a standalone pane.
    SettingsWindow::show(m_f->context());
    SettingsView *view = SettingsWindow::current()->view();
    view->selectTab(SettingsTab::profiles);
    auto *profiles = qobject_cast<ProfilesSettingsTab *>(view->currentPane());
    QVERIFY(profiles);
    profiles->addProfile();
    profiles->setDraftName(QStringLiteral("Half done"));
    // Closing with an unsaved draft open still leaves only One in the store and on disk, with one
    // write counted by the fixture.
    SettingsWindow::current()->close();
    QCOMPARE(m_f->saves, 1);
    QCOMPARE(config().profiles().size(), 1);
    QCOMPARE(savedProfiles().size(), 1);
}


// At the window's smallest size a profile with many services still saves
// by the keyboard alone: Tab reaches Save, which comes into view, and the
// page does not grow past the window.
void TestProfilesPane::editorFitsTheSmallestWindow()
{
    // Twenty-four long-named services make the editor taller than the smallest window.
    for (int i = 0; i < 24; ++i)
        addService(QStringLiteral("service with a rather long name %1").arg(i), QStringLiteral("🌐"), 3000 + i);
    SettingsView view(m_f->context(), SettingsTab::profiles);
    view.resize(SettingsView::minimumWidth, SettingsView::minimumHeight);
    view.show();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto *tab = view.findChild<ProfilesSettingsTab *>();
    QVERIFY(tab);
    tab->addProfile();
    settle();
    auto *name = view.findChild<QLineEdit *>(QStringLiteral("profiles-name"));
    // After Add, focus moves to the name field, possibly on a later turn, hence the retrying
    // compare.
    QTRY_COMPARE(QApplication::focusWidget(), name);
    QTest::keyClicks(name, QStringLiteral("Everything"));
    auto *save = view.findChild<QPushButton *>(QStringLiteral("profiles-save"));
    // Up to 80 Tab presses, so the loop ends even if Save is never reached; the compare that
    // follows then fails.
    for (int presses = 0; presses < 80 && QApplication::focusWidget() != save; ++presses)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), save);
    auto *scroll = view.findChild<QScrollArea *>(QStringLiteral("settings-detail"));
    // Save's rectangle, mapped into the scroll viewport, must lie wholly inside it; the check
    // retries while the scroll follows the focus.
    QTRY_VERIFY(scroll->viewport()->rect().contains(QRect(save->mapTo(scroll->viewport(), QPoint()), save->size())));
    QCOMPARE(view.size(), QSize(SettingsView::minimumWidth, SettingsView::minimumHeight));
    // Return on the focused Save stores the profile, with all 24 services ticked by default.
    QTest::keyClick(save, Qt::Key_Return);
    settle();
    QCOMPARE(config().profiles().size(), 1);
    QCOMPARE(config().profiles().at(0).serviceIds.size(), 24);
}

ZORLA_TEST(TestProfilesPane)
#include "tst_ProfilesPane.moc"
