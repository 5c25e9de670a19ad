/*
 * Table-driven checks for several small record helpers: process classification by command line,
 * ProcessCategory's stored names, AttachedProcess's elapsed-time text and TimelineEntry's
 * time-of-day text. Each *_data slot builds named rows that QtTest feeds one at a time to the
 * matching slot, which fetches the columns and compares.
 */
#include "common/TestMain.h"
#include "state/AttachedProcess.h"
#include "state/TimelineEntry.h"

#include <QTest>
#include <QTimeZone>

class TestSmallRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void classify_data();
    void classify();
    void categoryNames();
    void elapsedText_data();
    void elapsedText();
    void timelineTime_data();
    void timelineTime();
};

void TestSmallRecords::classify_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("category");

    // Some rows pin which rule wins when two could apply: node under a .app bundle is dev, not
    // app, and python under /usr/lib is dev, not system, so a dev match outranks a folder match.
    QTest::newRow("app folder") << "/Applications/Visual Studio Code.app/Contents/MacOS/Electron" << "app";
    QTest::newRow("node inside an app") << "/Applications/Foo.app/Contents/Resources/node server.js" << "dev";
    QTest::newRow("xcrun simctl") << "xcrun simctl boot" << "xcode";
    // CoreSimulator is matched whatever its letter case.
    QTest::newRow("CoreSimulator any case") << "/some/cORESIMULATOR/bridge" << "xcode";
    QTest::newRow("bundle exec rails") << "bundle exec rails server" << "dev";
    // Expects dev for a plain shell export; as the row name says, "expo" appearing inside "export"
    // is enough.
    QTest::newRow("export holds expo") << "sh -c export FOO=1" << "dev";
    QTest::newRow("cargo run") << "cargo run" << "dev";
    // "go run" is dev while the gofmt path below is other, so "go" inside a longer word does not
    // count.
    QTest::newRow("go and a blank") << "go run main.go" << "dev";
    QTest::newRow("gofmt") << "/usr/local/go/bin/gofmt" << "other";
    QTest::newRow("libexec") << "/usr/libexec/trustd" << "system";
    QTest::newRow("System folder") << "/System/Library/CoreServices/Finder" << "system";
    // /Library/ counts as system only at the start; the same folder under /Users is user.
    QTest::newRow("begins with /Library/") << "/Library/Apple/usr/bin/tool" << "system";
    QTest::newRow("Library under Users") << "/Users/me/Library/tool" << "user";
    QTest::newRow("tilde") << "~/bin/tool" << "user";
    // The same redis-server binary is other under /usr/bin but app under /opt, so the folder
    // decides, not the program.
    QTest::newRow("unknown") << "/usr/bin/redis-server --port 6379" << "other";
    QTest::newRow("empty") << "" << "other";
    // Linux places.
    QTest::newRow("/opt") << "/opt/homebrew/bin/redis-server" << "app";
    QTest::newRow("/opt vendor") << "/opt/google/chrome/chrome --type=renderer" << "app";
    QTest::newRow("snap") << "/snap/firefox/3206/usr/lib/firefox/firefox" << "app";
    QTest::newRow("flatpak run") << "/usr/bin/flatpak run org.gnome.Maps" << "app";
    QTest::newRow("flatpak in home") << "/home/me/.local/share/flatpak/app/x/bin/tool" << "app";
    QTest::newRow("AppImage") << "/home/me/Apps/Editor-1.2.AppImage --no-sandbox" << "app";
    QTest::newRow("mounted AppImage") << "/tmp/.mount_EditorAbC/editor" << "app";
    QTest::newRow("/usr/lib") << "/usr/lib/polkit-1/polkitd --no-debug" << "system";
    QTest::newRow("systemd") << "/lib/systemd/systemd-journald" << "system";
    QTest::newRow("/sbin") << "/sbin/init splash" << "system";
    QTest::newRow("/usr/sbin") << "/usr/sbin/cron -f" << "system";
    QTest::newRow("home") << "/home/me/bin/tool --serve" << "user";
    QTest::newRow("node in home") << "/home/me/.nvm/versions/node/v20/bin/node app.js" << "dev";
    QTest::newRow("python in /usr/lib") << "/usr/lib/python3/dist-packages/x" << "dev";
}

void TestSmallRecords::classify()
{
    QFETCH(QString, command);
    QFETCH(QString, category);
    // toString turns the category into its stored name, so a row fails if either the
    // classification or the name table changes.
    QCOMPARE(toString(classifyProcess(command)), category);
}

void TestSmallRecords::categoryNames()
{
    const QStringList names = {"xcode", "dev", "app", "system", "user", "other"};
    // allCases must list the cases in the same order as names; the loop checks both directions of
    // the mapping at each index.
    const QList<ProcessCategory> categories = allCases<ProcessCategory>();
    QCOMPARE(categories.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(toString(categories[i]), names[i]);
        QCOMPARE(fromString<ProcessCategory>(names[i]), categories[i]);
    }
    // Parsing is case-sensitive, and empty text gives no value.
    QVERIFY(!fromString<ProcessCategory>(QStringLiteral("Dev")));
    QVERIFY(!fromString<ProcessCategory>(QString()));
}

void TestSmallRecords::elapsedText_data()
{
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QString>("text");
    // Minutes and seconds truncate: 59,900 ms gives 59 s. Hours appear only past 3,659 s; 3,660 s
    // is 61 minutes, shown as 1h 1m, and from then on seconds are dropped.
    QTest::newRow("zero") << qint64(0) << "0m 0s";
    QTest::newRow("59.9 s truncates") << qint64(59'900) << "0m 59s";
    QTest::newRow("5m 3s") << qint64(303'000) << "5m 3s";
    QTest::newRow("one hour still minutes") << qint64(3'600'000) << "60m 0s";
    QTest::newRow("3659 s") << qint64(3'659'000) << "60m 59s";
    QTest::newRow("3659.9 s") << qint64(3'659'900) << "60m 59s";
    QTest::newRow("3660 s") << qint64(3'660'000) << "1h 1m";
    QTest::newRow("26h 5m") << qint64((26 * 3600 + 5 * 60 + 59) * 1000LL) << "26h 5m";
    // Negative spans keep the sign on each part, as C++ integer division does: -65 s gives -65/60
    // = -1 minute and -65%60 = -5 seconds.
    QTest::newRow("clock set back") << qint64(-5'000) << "0m -5s";
    QTest::newRow("clock set back a while") << qint64(-65'000) << "-1m -5s";
}

void TestSmallRecords::elapsedText()
{
    QFETCH(qint64, msecs);
    QFETCH(QString, text);
    AttachedProcess process;
    process.attachedAt = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    // attachedAt is fixed in UTC, so the expected text depends only on msecs.
    QCOMPARE(process.elapsedText(process.attachedAt.addMSecs(msecs)), text);

    // The live form reads the clock at the call.
    process.attachedAt = QDateTime::currentDateTimeUtc().addSecs(-125);
    // Holds only if this runs less than a second after attachedAt is set; 125 s reads as 2m 5s.
    QCOMPARE(process.elapsedText(), QStringLiteral("2m 5s"));
}

void TestSmallRecords::timelineTime_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("morning") << QTime(9, 5, 7) << "09:05:07";
    QTest::newRow("midnight") << QTime(0, 0, 0) << "00:00:00";
    QTest::newRow("noon") << QTime(12, 30, 0) << "12:30:00";
    QTest::newRow("evening") << QTime(23, 59, 59) << "23:59:59";
}

void TestSmallRecords::timelineTime()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    // Local time in, the same wall-clock time out; also from a UTC value.
    const QDateTime local(QDate(2026, 7, 14), time);
    // Both calls must give the same text, so timeText renders the instant in local time whatever
    // zone the value carries.
    QCOMPARE(TimelineEntry::timeText(local), text);
    QCOMPARE(TimelineEntry::timeText(local.toUTC()), text);
}

ZORLA_TEST(TestSmallRecords)
#include "tst_SmallRecords.moc"
