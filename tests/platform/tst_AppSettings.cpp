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
};

void TestAppSettings::settingsRoundTripWithDefaults()
{
    TestEnvironment env;
    QCOMPARE(AppSettings::intValue(QStringLiteral("zorlaAPI.port"), 19877), 19877);
    QCOMPARE(AppSettings::boolValue(QStringLiteral("zorlaAPI.manageEnabled"), false), false);
    AppSettings::setValue(QStringLiteral("zorlaAPI.port"), 20001);
    AppSettings::setValue(QStringLiteral("zorlaAPI.manageEnabled"), true);
    AppSettings::setValue(QStringLiteral("appLanguage"), QStringLiteral("de"));
    QCOMPARE(AppSettings::intValue(QStringLiteral("zorlaAPI.port"), 19877), 20001);
    QCOMPARE(AppSettings::boolValue(QStringLiteral("zorlaAPI.manageEnabled"), false), true);
    QCOMPARE(AppSettings::stringValue(QStringLiteral("appLanguage")), QStringLiteral("de"));
    QCOMPARE(fileModeOf(env.configDirectory() + QStringLiteral("/settings.ini")), 0600);
    // A value that is not a number falls back to the default.
    AppSettings::setValue(QStringLiteral("zorlaAPI.port"), QStringLiteral("abc"));
    QCOMPARE(AppSettings::intValue(QStringLiteral("zorlaAPI.port"), 19877), 19877);
}

void TestAppSettings::settingsFailureIsLogged()
{
    TestEnvironment env;
    // A regular file where the folder should be: no writer gets past it, root included.
    QDir().mkpath(env.path("config"));
    QFile blocker(env.configDirectory());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FdCapture capture(STDERR_FILENO);
    AppSettings::setValue(QStringLiteral("zorlaAPI.port"), 20001);
    const QString err = capture.text();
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
    QTest::newRow("control characters") << QStringLiteral("line\nnext\tA\x01" "1f");
    QTest::newRow("beyond ASCII") << QStringLiteral("简体中文 ü €");
}

void TestAppSettings::textsReadTheSameAsQSettings()
{
    QFETCH(QString, text);
    TestEnvironment env;
    const QString key = QStringLiteral("some.key_name-1");
    // Written here, read by QSettings.
    AppSettings::setValue(key, text);
    QCOMPARE(AppSettings::stringValue(key), text);
    {
        QSettings settings(ConfigPaths::settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(settings.value(key).toString(), text);
    }
    // Written by QSettings (as older versions did), read here.
    const QString other = QStringLiteral("zorlaAPI.allowedOrigins");
    {
        QSettings settings(ConfigPaths::settingsFilePath(), QSettings::IniFormat);
        settings.setValue(other, text);
        settings.setValue(QStringLiteral("zorlaAPI.port"), 20001);
        settings.setValue(QStringLiteral("zorlaAPI.logsEnabled"), true);
    }
    QCOMPARE(AppSettings::stringValue(other), text);
    QCOMPARE(AppSettings::stringValue(key), text);
    QCOMPARE(AppSettings::intValue(QStringLiteral("zorlaAPI.port"), 0), 20001);
    QCOMPARE(AppSettings::boolValue(QStringLiteral("zorlaAPI.logsEnabled"), false), true);
    QCOMPARE(fileModeOf(ConfigPaths::settingsFilePath()), 0600);
}

void TestAppSettings::unreadableFileIsNotOverwritten()
{
    TestEnvironment env;
    // A folder where the file should be cannot be read by anyone, root included.
    QVERIFY(QDir().mkpath(ConfigPaths::settingsFilePath()));
    FdCapture capture(STDERR_FILENO);
    AppSettings::setValue(QStringLiteral("appLanguage"), QStringLiteral("de"));
    const QString err = capture.text();
    QVERIFY2(err.startsWith(QStringLiteral("[App] ❌ Failed to write settings file=settings.ini error=")), qPrintable(err));
    QVERIFY(QFileInfo(ConfigPaths::settingsFilePath()).isDir());
    QCOMPARE(AppSettings::stringValue(QStringLiteral("appLanguage"), QStringLiteral("system")), QStringLiteral("system"));
}

void TestAppSettings::changeSignalNamesTheKey()
{
    TestEnvironment env;
    QSignalSpy spy(AppSettings::notifier(), &AppSettingsNotifier::changed);
    const QString port = QStringLiteral("zorlaAPI.port");
    const auto keys = [&spy] {
        QStringList result;
        for (const QList<QVariant> &call : spy)
            result.append(call.at(0).toString());
        spy.clear();
        return result;
    };

    AppSettings::setValue(port, 20001);
    QCOMPARE(keys(), QStringList{port});
    AppSettings::setValue(port, 20001);
    AppSettings::setValue(port, QStringLiteral("20001")); // the same stored text
    QCOMPARE(keys(), QStringList{});
    AppSettings::setValue(QStringLiteral("appLanguage"), QString()); // new key, empty value
    AppSettings::setValue(port, 20002);
    QCOMPARE(keys(), (QStringList{QStringLiteral("appLanguage"), port}));
    AppSettings::remove(port);
    AppSettings::remove(port);
    AppSettings::remove(QStringLiteral("never.set"));
    QCOMPARE(keys(), QStringList{port});

    // A change that could not be written is no change.
    QVERIFY(QFile::remove(ConfigPaths::settingsFilePath()));
    QVERIFY(QDir().mkpath(ConfigPaths::settingsFilePath()));
    FdCapture quiet(STDERR_FILENO);
    AppSettings::setValue(port, 1);
    quiet.text();
    QCOMPARE(keys(), QStringList{});
}

ZORLA_TEST(TestAppSettings)
#include "tst_AppSettings.moc"
