#include "AtspiClient.h"
#include "AtspiEvents.h"
#include "DesktopProgram.h"
#include "ReaderSteps.h"
#include "common/FreePort.h"
#include "common/TestMain.h"
#include "platform/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace ReaderSteps;

// What a screen reader hears of the program on a real display, and what
// its user can do through it alone: no focus news from controls that have
// not the focus, no card that repeats itself, menus and lists that say and
// take a choice, results told where the focus is, and a way to quit.
class TestScreenReaderDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void unfocusedActivityListStaysQuiet();
};

void TestScreenReaderDesktop::initTestCase()
{
    const QString unavailable = DesktopProgram::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
}

// The sandbox's activity list, entered once and left for the log line's
// field, tells no focus of its own while a service's lines stream through
// it and its oldest rows leave, and the field keeps the focus.
void TestScreenReaderDesktop::unfocusedActivityListStaysQuiet()
{
    DesktopProgram run;
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    QVERIFY(run.writeServices({chattyService(port)}));
    const QString failed = run.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(run.openPopover());
    AtspiClient reader(run.session());
    QVERIFY(reader.isConnected());
    const std::optional<Node> app = application(reader);
    QVERIFY(app);
    AtspiEvents events(reader, {QStringLiteral("object:state-changed:focused")});
    QVERIFY(startWeb(reader, *app));

    const std::optional<Node> window = openSettings(reader, *app);
    QVERIFY(window);
    QVERIFY(showPane(reader, *window, QStringLiteral("Stream Rules")));
    const std::optional<Node> open = await(reader, *window, button, QStringLiteral("Test Sandbox"));
    QVERIFY(open);
    QCOMPARE(reader.doAction(*open, QStringLiteral("Press")), QString());
    std::optional<Node> sheet;
    QVERIFY(holdsWithin([&] { return (sheet = reader.window(*app, QStringLiteral("Rule Sandbox"))).has_value(); }));
    const std::optional<Node> list = await(reader, *sheet, QStringLiteral("list"), QStringLiteral("Engine Activity"));
    QVERIFY(list);

    // Into the list by Tab from Clear, and on to the field.
    const std::optional<Node> clear = await(reader, *sheet, button, QStringLiteral("Clear"));
    QVERIFY(clear);
    QVERIFY(focus(reader, *clear));
    run.desktop().key(QStringLiteral("Tab"));
    QVERIFY2(holdsWithin([&] { return focusedOne(reader, events).startsWith(QLatin1String("list item:")); }),
             qPrintable(focusedOne(reader, events)));
    const std::optional<Node> field = await(reader, *sheet, QStringLiteral("text"), QStringLiteral("Inject log line"));
    QVERIFY(field);
    QVERIFY(focus(reader, *field));

    // The ring is full: from here on every new row pushes the oldest out.
    QVERIFY(holdsWithin([&] { return reader.children(*list).size() >= 200; }));
    QTest::qWait(1000);
    events.clear();
    QTest::qWait(8000);
    const QStringList told = focusEvents(reader, events);
    QVERIFY2(told.isEmpty(), qPrintable(told.join(QStringLiteral(", "))));
    QVERIFY(reader.hasState(*field, AtspiClient::focused));
}

ZORLA_TEST(TestScreenReaderDesktop)
#include "tst_ScreenReaderDesktop.moc"
