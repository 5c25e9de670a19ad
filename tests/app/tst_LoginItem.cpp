/*
 * Tests LoginItemManager over an AutostartEntry inside a TestEnvironment. The cases cover the text
 * each status maps to, enabling and disabling as seen in the entry's file, a failed registration
 * reported with the state read back, and an entry under an earlier file name moved when the
 * manager is built. Standard output is captured with FdCapture so the exact lines the manager
 * prints can be compared.
 */
#include "app/LoginItemManager.h"
#include "common/FdCapture.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

class TestLoginItem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void statusNames_data();
    void statusNames();
    void enableAndDisableFollowTheFile();
    void failureFallsBackToTheRealState();
    void earlierEntryIsMovedAtStart();
};

// Each row pairs a status with the exact text statusName must return for it.
void TestLoginItem::statusNames_data()
{
    QTest::addColumn<AutostartEntry::Status>("status");
    QTest::addColumn<QString>("name");
    QTest::newRow("notRegistered") << AutostartEntry::Status::notRegistered << "notRegistered";
    QTest::newRow("enabled") << AutostartEntry::Status::enabled << "enabled";
    QTest::newRow("notFound") << AutostartEntry::Status::notFound << "notFound";
}

void TestLoginItem::statusNames()
{
    QFETCH(AutostartEntry::Status, status);
    QFETCH(QString, name);
    QCOMPARE(LoginItemManager::statusName(status), name);
}

void TestLoginItem::enableAndDisableFollowTheFile()
{
    TestEnvironment env;
    const AutostartEntry entry(AutostartEntry::defaultFilePath(), QStringLiteral("/usr/bin/zorla-varuv"));
    LoginItemManager manager(entry);
    // A fresh environment holds no entry file, so the manager starts disabled.
    QVERIFY(!manager.isEnabled());
    // The spy is made after construction, so it counts only the changes the calls below cause.
    QSignalSpy spy(&manager, &LoginItemManager::isEnabledChanged);
    {
        FdCapture out(STDOUT_FILENO);
        manager.setEnabled(true);
        QCOMPARE(out.text(), QStringLiteral("[LoginItem] registered successfully (status=enabled)\n"));
    }
    QVERIFY(manager.isEnabled());
    QVERIFY(QFile::exists(entry.filePath()));
    {
        // Already on: nothing is written and nothing printed.
        FdCapture out(STDOUT_FILENO);
        manager.setEnabled(true);
        QCOMPARE(out.text(), QString());
    }
    // One emission only: the second setEnabled(true) found the entry already on and changed
    // nothing.
    QCOMPARE(spy.count(), 1);
    // Someone else switched it off in the file: refresh sees it.
    QFile file(entry.filePath());
    QVERIFY(file.open(QIODevice::Append));
    // Appending Hidden=true turns the entry off while its file stays in place; refresh must read
    // the file to see this, which is the second emission.
    file.write("Hidden=true\n");
    file.close();
    manager.refresh();
    QVERIFY(!manager.isEnabled());
    QCOMPARE(spy.count(), 2);
    manager.setEnabled(true);
    QVERIFY(manager.isEnabled());
    {
        FdCapture out(STDOUT_FILENO);
        manager.setEnabled(false);
        QCOMPARE(out.text(), QStringLiteral("[LoginItem] unregistered successfully (status=notRegistered)\n"));
    }
    // Disabling deletes the file rather than hiding the entry.
    QVERIFY(!QFile::exists(entry.filePath()));
}

void TestLoginItem::failureFallsBackToTheRealState()
{
    TestEnvironment env;
    // An empty regular file where the autostart folder should be keeps that folder from being
    // made, so registering fails.
    QFile blocker(env.path("config") + QStringLiteral("/autostart"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LoginItemManager manager(AutostartEntry(AutostartEntry::defaultFilePath(), QStringLiteral("/usr/bin/zorla-varuv")));
    FdCapture out(STDOUT_FILENO);
    manager.setEnabled(true);
    const QString text = out.text();
    QVERIFY2(text.startsWith(QStringLiteral("[LoginItem] ❌ failed to register: ")), qPrintable(text));
    // The message ends with the status read back after the failure, and isEnabled agrees with it
    // rather than with the request.
    QVERIFY2(text.endsWith(QStringLiteral(" (real status=notRegistered)\n")), qPrintable(text));
    QVERIFY(!manager.isEnabled());
}

// A user who switched it on with an earlier version keeps it on: the entry
// moves to the name the desktop entry has, now with TryExec.
void TestLoginItem::earlierEntryIsMovedAtStart()
{
    TestEnvironment env;
    const QString legacy = env.path("config") + QStringLiteral("/autostart/zorla-varuv.desktop");
    QDir().mkpath(QFileInfo(legacy).path());
    QFile old(legacy);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("[Desktop Entry]\nType=Application\nName=Zorla Varuv\nExec=\"/usr/bin/zorla-varuv\"\nTerminal=false\n");
    old.close();
    const AutostartEntry entry(AutostartEntry::defaultFilePath(), QStringLiteral("/usr/bin/zorla-varuv"));
    // The move happens in the constructor, so the capture must begin before the manager is built.
    FdCapture out(STDOUT_FILENO);
    LoginItemManager manager(entry);
    QCOMPARE(out.text(), QStringLiteral("[LoginItem] moved the autostart entry %1 to %2\n").arg(legacy, entry.filePath()));
    QVERIFY(manager.isEnabled());
    QVERIFY(!QFile::exists(legacy));
    QFile now(entry.filePath());
    QVERIFY(now.open(QIODevice::ReadOnly));
    // The moved entry is rewritten, not just renamed: it now carries a TryExec line for the
    // program path.
    QVERIFY(now.readAll().contains("\nTryExec=/usr/bin/zorla-varuv\n"));
}

ZORLA_TEST(TestLoginItem)
#include "tst_LoginItem.moc"
