/*
 * Tests the settings store AppSettings on disk: defaults and typed round trips, the 0600 file
 * mode, failure lines on stderr, text that matches what QSettings writes and reads, the changed
 * signal, reads served from an already parsed file, an oversized file set aside, unknown lines
 * kept byte for byte, and changes rolled back when the file cannot be written. Each test first
 * makes a TestEnvironment, whose config directory holds settings.ini, before any AppSettings call.
 * Failures are checked through FdCapture on stderr and a QSignalSpy on the notifier's changed
 * signal.
 */
#include "common/FdCapture.h"
#include "common/FileMode.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "platform/ConfigPaths.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <sys/inotify.h>
#include <sys/resource.h>

class TestAppSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void settingsRoundTripWithDefaults();
    void settingsFailureIsLogged();
    void textsReadTheSameAsQSettings_data();
    void textsReadTheSameAsQSettings();
    void unreadableFileIsNotOverwritten();
    void changeSignalNamesTheKey();
    void fileIsParsedOnceAndKept();
    void aFileTooLargeIsSetAsideAndTheDefaultsUsed();
    void linesItDoesNotKnowStayAsTheyWere_data();
    void linesItDoesNotKnowStayAsTheyWere();
    void aChangeThatCannotBeSavedIsUndone();
};

void TestAppSettings::settingsRoundTripWithDefaults()
{
    TestEnvironment env;
    // Nothing has been written in this environment yet, so both reads give the preferences'
    // defaults.
    QCOMPARE(AppSettings::value(Preferences::apiPort), 19877);
    QCOMPARE(AppSettings::value(Preferences::apiManageEnabled), false);
    AppSettings::setValue(Preferences::apiPort, 20001);
    AppSettings::setValue(Preferences::apiManageEnabled, true);
    AppSettings::setValue(Preferences::appLanguage, QStringLiteral("de"));
    QCOMPARE(AppSettings::value(Preferences::apiPort), 20001);
    QCOMPARE(AppSettings::value(Preferences::apiManageEnabled), true);
    QCOMPARE(AppSettings::value(Preferences::appLanguage), QStringLiteral("de"));
    // Checked after the writes: only the owner may read or write the file.
    QCOMPARE(fileModeOf(env.configDirectory() + QStringLiteral("/settings.ini")), 0600);
    // A value that is not a number falls back to the default.
    AppSettings::setText(Preferences::apiPort, QStringLiteral("abc"));
    // setText stores the raw text without checking its type; reading it as a number fails, so the
    // default 19877 comes back.
    QCOMPARE(AppSettings::value(Preferences::apiPort), 19877);
}

void TestAppSettings::settingsFailureIsLogged()
{
    TestEnvironment env;
    // A regular file where the folder should be: no writer gets past it, root included.
    QDir().mkpath(env.path("config"));
    // Opening the config directory's own path for writing creates an empty regular file there, so
    // the settings write below cannot create the folder.
    QFile blocker(env.configDirectory());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The capture must start before the write so the failure line lands in it.
    FdCapture capture(STDERR_FILENO);
    AppSettings::setValue(Preferences::apiPort, 20001);
    const QString err = capture.text();
    // Only the prefix is compared; what follows error= is not pinned. The captured text is printed
    // if the check fails.
    QVERIFY2(err.startsWith(QStringLiteral("[App] ❌ Failed to write settings file=settings.ini error=")), qPrintable(err));
}

void TestAppSettings::textsReadTheSameAsQSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("de");
    QTest::newRow("empty") << QString();
    QTest::newRow("comma list") << QStringLiteral("http://localhost:3000, https://tool.example");
    QTest::newRow("blanks at the ends") << QStringLiteral("  spaced  ");
    QTest::newRow("quotes and backslashes") << QStringLiteral("say \"hi\" C:\\dir\\");
    QTest::newRow("separators") << QStringLiteral("a=b;c#d");
    QTest::newRow("at sign first") << QStringLiteral("@Invalid()");
    // The literal is split so the hex escape ends after 01 and "1f" stays two plain characters.
    QTest::newRow("control characters") << QStringLiteral("line\nnext\tA\x01" "1f");
    QTest::newRow("beyond ASCII") << QStringLiteral("简体中文 ü €");
}

void TestAppSettings::textsReadTheSameAsQSettings()
{
    QFETCH(QString, text);
    TestEnvironment env;
    // A text preference, so each row's text is stored as it is.
    const Preference<QString> &key = Preferences::terminalCommand;
    // Written here, read by QSettings.
    AppSettings::setValue(key, text);
    QCOMPARE(AppSettings::value(key), text);
    {
        QSettings settings(ConfigPaths::settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(settings.value(key.key()).toString(), text);
    }
    // Written by QSettings (as older versions did), read here.
    const PreferenceKey &other = Preferences::apiAllowedOrigins;
    {
        // Leaving the block destroys QSettings, which writes its pending changes to the file
        // before AppSettings reads it.
        QSettings settings(ConfigPaths::settingsFilePath(), QSettings::IniFormat);
        settings.setValue(other.key(), text);
        settings.setValue(Preferences::apiPort.key(), 20001);
        settings.setValue(Preferences::apiLogsEnabled.key(), true);
    }
    // value_or tells a missing key from an empty text: for the empty row a missing key would give
    // "absent" and fail.
    QCOMPARE(AppSettings::text(other).value_or(QStringLiteral("absent")), text);
    // The key AppSettings wrote earlier still reads back after QSettings rewrote the file.
    QCOMPARE(AppSettings::value(key), text);
    QCOMPARE(AppSettings::value(Preferences::apiPort), 20001);
    QCOMPARE(AppSettings::value(Preferences::apiLogsEnabled), true);
    QCOMPARE(fileModeOf(ConfigPaths::settingsFilePath()), 0600);
}

void TestAppSettings::unreadableFileIsNotOverwritten()
{
    TestEnvironment env;
    // A folder where the file should be cannot be read by anyone, root included.
    QVERIFY(QDir().mkpath(ConfigPaths::settingsFilePath()));
    FdCapture capture(STDERR_FILENO);
    AppSettings::setValue(Preferences::appLanguage, QStringLiteral("de"));
    const QString err = capture.text();
    QVERIFY2(err.startsWith(QStringLiteral("[App] ❌ Failed to write settings file=settings.ini error=")), qPrintable(err));
    // The failed write leaves the directory in place.
    QVERIFY(QFileInfo(ConfigPaths::settingsFilePath()).isDir());
    // The change is not kept: the read gives the default "system".
    QCOMPARE(AppSettings::value(Preferences::appLanguage), QStringLiteral("system"));
}

void TestAppSettings::changeSignalNamesTheKey()
{
    TestEnvironment env;
    QSignalSpy spy(AppSettings::notifier(), &AppSettingsNotifier::changed);
    const Preference<qint64> &port = Preferences::apiPort;
    // Collects the key, the first argument, of each emission and clears the spy, so each check
    // sees only emissions since the previous one.
    const auto keys = [&spy] {
        QStringList result;
        for (const QList<QVariant> &call : spy)
            result.append(call.at(0).toString());
        spy.clear();
        return result;
    };

    AppSettings::setValue(port, 20001);
    QCOMPARE(keys(), QStringList{port.key()});
    // Writing the same value, or the same text, again emits nothing.
    AppSettings::setValue(port, 20001);
    AppSettings::setText(port, QStringLiteral("20001")); // the same stored text
    QCOMPARE(keys(), QStringList{});
    // A key not yet in the file emits even with an empty value.
    AppSettings::setValue(Preferences::appLanguage, QString()); // new key, empty value
    AppSettings::setValue(port, 20002);
    QCOMPARE(keys(), (QStringList{QStringLiteral("appLanguage"), port.key()}));
    AppSettings::remove(port);
    // A second remove of the same key emits nothing, nor does removing a key that was never set.
    AppSettings::remove(port);
    AppSettings::remove(Preferences::skippedUpdateVersion); // never set
    QCOMPARE(keys(), QStringList{port.key()});

    // A change that could not be written is no change.
    QVERIFY(QFile::remove(ConfigPaths::settingsFilePath()));
    QVERIFY(QDir().mkpath(ConfigPaths::settingsFilePath()));
    FdCapture quiet(STDERR_FILENO);
    AppSettings::setValue(port, 1);
    // The failure line goes into the capture and is dropped.
    quiet.text();
    QCOMPARE(keys(), QStringList{});
}

// Reads answer from what was read before; a change made by someone else
// is read again.
void TestAppSettings::fileIsParsedOnceAndKept()
{
    TestEnvironment env;
    AppSettings::setValue(Preferences::apiPort, 20001);
    // Non-blocking, so read below returns -1 at once when no event is queued.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // Added after the write, so only opens made by the reads below count.
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(ConfigPaths::settingsFilePath()).constData(), IN_OPEN) >= 0);
    for (int i = 0; i < 100; ++i) {
        QCOMPARE(AppSettings::value(Preferences::apiPort), 20001);
        QCOMPARE(AppSettings::value(Preferences::appLanguage), QStringLiteral("system"));
    }
    char events[4096];
    const ssize_t opened = ::read(watch, events, sizeof events);
    ::close(watch);
    // No IN_OPEN event was queued: none of the 200 reads opened the file.
    QCOMPARE(opened, ssize_t(-1)); // not opened once

    {
        QSettings settings(ConfigPaths::settingsFilePath(), QSettings::IniFormat);
        settings.setValue(Preferences::apiPort.key(), 20002);
    }
    // A change written by another writer is seen on the next read.
    QCOMPARE(AppSettings::value(Preferences::apiPort), 20002);
}

void TestAppSettings::aFileTooLargeIsSetAsideAndTheDefaultsUsed()
{
    TestEnvironment env;
    QVERIFY(ConfigPaths::ensureConfigDirectory());
    const QString path = ConfigPaths::settingsFilePath();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nzorlaAPI.port=20001\n");
        // Each filler line is 1003 bytes; 1100 of them make over 1.1 MB, which must exceed
        // SettingsFile::largestFile as checked below.
        const QByteArray filler = "; " + QByteArray(1000, 'x') + '\n';
        for (int i = 0; i < 1100; ++i)
            file.write(filler);
    }
    FdCapture capture(STDERR_FILENO);
    // The port in the oversized file is not read; the default comes back.
    QCOMPARE(AppSettings::value(Preferences::apiPort), 19877);
    const QString err = capture.text();
    QVERIFY2(err.contains(QStringLiteral("Set aside unreadable file file=settings.ini")) && err.contains(QStringLiteral("larger than")),
             qPrintable(err));
    // The oversized file is renamed with an unreadable- suffix; exactly one such file exists.
    const QStringList aside = QDir(env.configDirectory()).entryList({QStringLiteral("settings.ini.unreadable-*")});
    QCOMPARE(aside.size(), 1);
    QVERIFY(QFileInfo(env.configDirectory() + u'/' + aside.first()).size() > SettingsFile::largestFile);
    // A change makes a new file.
    AppSettings::setValue(Preferences::apiPort, 20003);
    QCOMPARE(AppSettings::value(Preferences::apiPort), 20003);
    // The new file holds only the new value, so none of the old contents were carried over.
    QVERIFY(QFileInfo(path).size() < 100);
}

void TestAppSettings::linesItDoesNotKnowStayAsTheyWere_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // Lines of many shapes: a comment, a key with a backslash, a percent-escaped key, variant and
    // invalid values, a line with no key, a blank line and another section with spaces and an
    // inline comment. Each must stay byte for byte.
    const QByteArray others = "; kept by hand\n"
                              "[General]\n"
                              "a\\b=under general with a backslash\n"
                              "%U00E9t%E9=escaped\n"
                              "ui.theme=@Variant(\\0\\0\\0\\x7f)\n"
                              "not a key line\n"
                              "gone=@Invalid()\n"
                              "zorlaAPI.port=20001\n"
                              "\n"
                              "[Other%20Tool]\n"
                              "x = \"spaced\" ; comment\n";
    QByteArray replaced = others;
    // Only the port line's value changes.
    replaced.replace("zorlaAPI.port=20001", "zorlaAPI.port=20002");
    QTest::newRow("a key it has") << others << replaced;
    QByteArray without = others;
    without.replace("zorlaAPI.port=20001\n", "");
    QByteArray added = without;
    // A new key goes after the last entry of [General], before the blank line that ends it.
    added.replace("gone=@Invalid()\n", "gone=@Invalid()\nzorlaAPI.port=20002\n");
    QTest::newRow("a key it adds") << without << added;
    // Without a [General] section one is written first, followed by a blank line, before the
    // existing sections.
    QTest::newRow("no general section") << QByteArray("[Other]\nx=1\n")
                                        << QByteArray("[General]\nzorlaAPI.port=20002\n\n[Other]\nx=1\n");
}

void TestAppSettings::linesItDoesNotKnowStayAsTheyWere()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    TestEnvironment env;
    QVERIFY(ConfigPaths::ensureConfigDirectory());
    {
        QFile file(ConfigPaths::settingsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    AppSettings::setValue(Preferences::apiPort, 20002);
    QFile file(ConfigPaths::settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole file is compared byte for byte.
    QCOMPARE(file.readAll(), after);
    QCOMPARE(AppSettings::value(Preferences::apiPort), 20002);
}

// A change whose file cannot be written (here: no file may grow past 16
// bytes) is not kept either: what is read is what the file holds.
void TestAppSettings::aChangeThatCannotBeSavedIsUndone()
{
    TestEnvironment env;
    AppSettings::setValue(Preferences::apiPort, 20001);
    QSignalSpy spy(AppSettings::notifier(), &AppSettingsNotifier::changed);
    struct rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Even the smallest rewrite, "[General]\nzorlaAPI.port=20002\n", is 30 bytes, over the limit
    // of 16, so both writes below fail.
    small.rlim_cur = 16;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    {
        FdCapture quiet(STDERR_FILENO);
        AppSettings::setValue(Preferences::apiPort, 20002);
        AppSettings::setValue(Preferences::appLanguage, QStringLiteral("de"));
        quiet.text();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    // Both failed changes are undone: each read matches what the file holds.
    QCOMPARE(AppSettings::value(Preferences::apiPort), 20001);
    QCOMPARE(AppSettings::value(Preferences::appLanguage), QStringLiteral("system"));
    // Neither failed change emitted changed.
    QCOMPARE(spy.count(), 0);
}

ZORLA_TEST(TestAppSettings)
#include "tst_AppSettings.moc"
