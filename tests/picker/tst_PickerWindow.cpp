#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/LanguageManager.h"
#include "picker/PickerFixtures.h"
#include "picker/ProcessPickerSheet.h"
#include "picker/ProcessPickerWindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The picker's window: one at a time, brought forward when asked again,
// counted while open, rebuilt in a new language, fresh after closing.
class TestPickerWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneWindowKeptUntilClosed();
    void languageChangeRebuildsThePicker();
};

namespace {

struct Windows {
    TestEnvironment env;
    LanguageManager languages;
    DazivState state;
    PendingScans scans;
    std::unique_ptr<ProcessPickerLauncher> launcher;

    Windows()
    {
        languages.setSelectedLanguage(QStringLiteral("en"));
        PickerContext context;
        context.state = &state;
        context.languages = &languages;
        context.list = scans.lister();
        launcher = std::make_unique<ProcessPickerLauncher>(context);
    }
};

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

void TestPickerWindow::oneWindowKeptUntilClosed()
{
    Windows w;
    QVERIFY(!w.launcher->window());
    w.launcher->show();
    ProcessPickerWindow *window = w.launcher->window();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->size(), QSize(540, 450));
    QCOMPARE(window->minimumSize(), QSize(480, 350));
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(window->windowTitle(), QStringLiteral("Attach to Process"));
    QCOMPARE(w.scans.requests.size(), 1);
    w.scans.answer({scanned(101, QStringLiteral("node"), QStringLiteral("node server.js"))});

    // Asked again: the same window, its state kept, no new scan.
    window->sheet()->selectTab(PickerTab::pid());
    window->sheet()->setFilter(QStringLiteral("node"));
    w.launcher->show();
    QCOMPARE(w.launcher->window(), window);
    QCOMPARE(window->sheet()->selectedTab(), PickerTab::pid());
    QCOMPARE(window->sheet()->filterField()->text(), QStringLiteral("node"));
    QCOMPARE(w.scans.requests.size(), 0);

    // Done closes it; the next one starts afresh and scans.
    window->sheet()->doneButton()->click();
    settle();
    QVERIFY(!w.launcher->window());
    w.launcher->show();
    QVERIFY(w.launcher->window());
    QCOMPARE(w.launcher->window()->sheet()->selectedTab(), PickerTab::all());
    QVERIFY(w.launcher->window()->sheet()->filterField()->text().isEmpty());
    QVERIFY(w.launcher->window()->sheet()->isScanning());
    QCOMPARE(w.scans.requests.size(), 1);
    w.launcher->window()->close();
    settle();
}

void TestPickerWindow::languageChangeRebuildsThePicker()
{
    Windows w;
    w.launcher->show();
    ProcessPickerWindow *window = w.launcher->window();
    w.scans.answer({scanned(101, QStringLiteral("node"), QStringLiteral("node server.js"))});
    window->sheet()->setFilter(QStringLiteral("node"));
    window->sheet()->selectTab(PickerTab::pid());
    window->sheet()->scan();
    QCOMPARE(w.scans.requests.size(), 1);
    const QPointer<ProcessPickerSheet> before = window->sheet();

    // While a scan runs the language changes: a new picker in the new
    // language, at its first values, scanning; the old scan goes nowhere.
    w.languages.setSelectedLanguage(QStringLiteral("de"));
    QCOMPARE(window->windowTitle(), QStringLiteral("An Prozess anhängen"));
    QVERIFY(window->sheet() != before.data());
    QCOMPARE(window->sheet()->selectedTab(), PickerTab::all());
    QVERIFY(window->sheet()->filterField()->text().isEmpty());
    QVERIFY(window->sheet()->isScanning());
    QCOMPARE(w.scans.requests.size(), 2);
    w.scans.answer({}); // the old picker's, before it is deleted
    settle();
    QVERIFY(!before);
    w.scans.answer({scanned(202, QStringLiteral("ruby"), QStringLiteral("ruby worker.rb"))});
    QCOMPARE(window->sheet()->processes().size(), 1);
    QCOMPARE(window->sheet()->processes().first().pid, 202);

    // Closed, a language change does nothing more here.
    window->close();
    settle();
    QVERIFY(!w.launcher->window());
    w.languages.setSelectedLanguage(QStringLiteral("en"));
    QCOMPARE(w.scans.requests.size(), 0);
}

ZORLA_TEST(TestPickerWindow)
#include "tst_PickerWindow.moc"
