/*
 * Tests the single settings window reached through SettingsWindow::show() and
 * SettingsWindow::current(). It covers the size chosen from the screen, reuse of the open window,
 * and one save of every config file on close. It also checks that reopening starts on General,
 * that the title follows the language only while the window is open, and that the shown pane is
 * told of the close before the save. A new fixture per test keeps the save count and the config
 * files from carrying over.
 */
#include "SettingsFixture.h"
#include "common/TestMain.h"
#include "settings/SettingsPane.h"
#include "settings/SettingsView.h"
#include "state/DazivState.h"

#include <QFileInfo>
#include <QTest>

// The one settings window: opening, bringing forward, its size, following
// the language and saving when it closes.
class TestSettingsWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A new fixture for each function and row, so the save count starts from zero.
    void init() { m_f = std::make_unique<SettingsFixture>(); }
    void cleanup() { m_f.reset(); }
    void initialSize_data();
    void initialSize();
    void secondShowBringsTheSameWindowForward();
    void closingSavesEverything();
    void reopeningStartsAfreshOnGeneral();
    void languageChangeRetitlesOnlyWhileOpen();
    void shownPaneHearsOfTheCloseBeforeTheSave();

private:
    std::unique_ptr<SettingsFixture> m_f;
};

void TestSettingsWindow::initialSize_data()
{
    // An empty optional stands for having no screen at all.
    QTest::addColumn<std::optional<QSize>>("screen");
    QTest::addColumn<QSize>("size");
    // The expected sizes match 60% of the screen's width and 70% of its height, capped at 980 by
    // 720; for example, 1280 by 800 gives 768 by 560, and 1024 by 600 gives 614 by 420, below the
    // window's 700 by 500 minimum.
    QTest::newRow("large screen is capped") << std::optional<QSize>(QSize(2560, 1440)) << QSize(980, 720);
    QTest::newRow("laptop screen") << std::optional<QSize>(QSize(1280, 800)) << QSize(768, 560);
    QTest::newRow("no screen at all") << std::optional<QSize>() << QSize(840, 630);
    QTest::newRow("small screen is not raised here") << std::optional<QSize>(QSize(1024, 600)) << QSize(614, 420);
}

void TestSettingsWindow::initialSize()
{
    QFETCH(std::optional<QSize>, screen);
    QFETCH(QSize, size);
    QCOMPARE(SettingsWindow::initialSize(screen), size);
}

void TestSettingsWindow::secondShowBringsTheSameWindowForward()
{
    SettingsWindow::show(m_f->context());
    SettingsWindow *first = SettingsWindow::current();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->windowTitle(), QStringLiteral("Settings"));
    QVERIFY(first->width() >= 700 && first->height() >= 500);
    // Whatever the screen, the window cannot be made smaller than 700 by 500.
    QCOMPARE(first->minimumSize(), QSize(700, 500));
    first->view()->selectTab(SettingsTab::about);
    // A second show() brings back the same window, with the tab the user had chosen still
    // selected.
    SettingsWindow::show(m_f->context());
    QCOMPARE(SettingsWindow::current(), first);
    QCOMPARE(first->view()->selectedTab(), SettingsTab::about);
}

void TestSettingsWindow::closingSavesEverything()
{
    ServiceConfig service;
    service.id = QUuid::createUuid();
    service.name = QStringLiteral("web");
    // A named service is added so that its name can be looked for in the saved file.
    m_f->delegate.dazivState()->config().services().append(service);
    SettingsWindow::show(m_f->context());
    QPointer<SettingsWindow> window = SettingsWindow::current();
    QVERIFY(window->close());
    // current() is cleared as soon as the window closes, before the window is deleted.
    QCOMPARE(SettingsWindow::current(), nullptr);
    // Closing saves exactly once, and that one save writes all five config files.
    QCOMPARE(m_f->saves, 1);
    for (const char *file : {"services.json", "profiles.json", "commands.json", "stream-rules.json",
                             "process-filter-rules.json"})
        QVERIFY2(QFileInfo::exists(m_f->configFile(file)), file);
    QFile services(m_f->configFile("services.json"));
    QVERIFY(services.open(QIODevice::ReadOnly));
    QVERIFY(services.readAll().contains("\"web\""));
    // The window itself goes on the next turn.
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 30000);
}

void TestSettingsWindow::reopeningStartsAfreshOnGeneral()
{
    SettingsWindow::show(m_f->context());
    SettingsWindow::current()->view()->selectTab(SettingsTab::profiles);
    SettingsWindow::current()->close();
    SettingsWindow::show(m_f->context());
    QCOMPARE(SettingsWindow::current()->view()->selectedTab(), SettingsTab::general);
    // The count is still 1, because only the close saved and the reopening did not.
    QCOMPARE(m_f->saves, 1);
}

void TestSettingsWindow::languageChangeRetitlesOnlyWhileOpen()
{
    SettingsWindow::show(m_f->context());
    SettingsWindow *window = SettingsWindow::current();
    m_f->languages.setSelectedLanguage(QStringLiteral("de"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Einstellungen"));
    window->close();
    // Closed, nothing listens any more; a change must not reach a gone window.
    m_f->languages.setSelectedLanguage(QStringLiteral("en"));
    // Flushing the deferred deletes destroys the closed window, so the next change would reach a
    // deleted object if anything still listened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_f->languages.setSelectedLanguage(QStringLiteral("de"));
    SettingsWindow::show(m_f->context());
    // A new window opens in the language that is current at that moment.
    QCOMPARE(SettingsWindow::current()->windowTitle(), QStringLiteral("Einstellungen"));
    m_f->languages.setSelectedLanguage(QStringLiteral("en"));
    QCOMPARE(SettingsWindow::current()->windowTitle(), QStringLiteral("Settings"));
}

namespace {

// Records what the window tells it.
class RecordingPane : public SettingsPane
{
public:
    // Holds a reference to the test's list, which must outlive the pane.
    RecordingPane(QStringList &events, QWidget *parent)
        : SettingsPane(parent)
        , m_events(events)
    {
    }
    // Records when the window tells the pane that it will close.
    void windowWillClose() override { m_events << QStringLiteral("pane told"); }

private:
    QStringList &m_events;
};

} // namespace

void TestSettingsWindow::shownPaneHearsOfTheCloseBeforeTheSave()
{
    QStringList events;
    SettingsContext context = m_f->context();
    // The fixture's save is kept, so the wrapper records the save and still performs it.
    const auto save = context.saveAll;
    context.saveAll = [&events, save] {
        events << QStringLiteral("saved");
        return save();
    };
    // Every pane the view makes is a RecordingPane, whatever the tab.
    context.makePane = [&events](SettingsTab, QWidget *parent) { return new RecordingPane(events, parent); };
    SettingsWindow::show(context);
    SettingsWindow::current()->view()->selectTab(SettingsTab::profiles);
    // Creating and switching panes records nothing; only the close is reported.
    QVERIFY(events.isEmpty());
    SettingsWindow::current()->close();
    // The pane is told first and the save follows, once each.
    QCOMPARE(events, (QStringList{"pane told", "saved"}));
}

ZORLA_TEST(TestSettingsWindow)
#include "tst_SettingsWindow.moc"
