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
    QCOMPARE(AppSettings::value(Preferences::apiPort), 19877);
    QCOMPARE(AppSettings::value(Preferences::apiManageEnabled), false);
    AppSettings::setValue(Preferences::apiPort, 20001);
    AppSettings::setValue(Preferences::apiManageEnabled, true);
    AppSettings::setValue(Preferences::appLanguage, QStringLiteral("de"));
    QCOMPARE(AppSettings::value(Preferences::apiPort), 20001);
    QCOMPARE(AppSettings::value(Preferences::apiManageEnabled), true);
    QCOMPARE(AppSettings::value(Preferences::appLanguage), QStringLiteral("de"));
    QCOMPARE(fileModeOf(env.configDirectory() + QStringLiteral("/settings.ini")), 0600);
    // A value that is not a number falls back to the default.
    AppSettings::setText(Preferences::apiPort, QStringLiteral("abc"));
    QCOMPARE(AppSettings::value(Preferences::apiPort), 19877);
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
    AppSettings::setValue(Preferences::apiPort, 20001);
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
        QSettings settings(ConfigPaths::settingsFilePath(), QSettings::IniFormat);
        settings.setValue(other.key(), text);
        settings.setValue(Preferences::apiPort.key(), 20001);
        settings.setValue(Preferences::apiLogsEnabled.key(), true);
    }
    QCOMPARE(AppSettings::text(other).value_or(QStringLiteral("absent")), text);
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
    QVERIFY(QFileInfo(ConfigPaths::settingsFilePath()).isDir());
    QCOMPARE(AppSettings::value(Preferences::appLanguage), QStringLiteral("system"));
}

void TestAppSettings::changeSignalNamesTheKey()
{
    TestEnvironment env;
    QSignalSpy spy(AppSettings::notifier(), &AppSettingsNotifier::changed);
    const Preference<qint64> &port = Preferences::apiPort;
    const auto keys = [&spy] {
        QStringList result;
        for (const QList<QVariant> &call : spy)
            result.append(call.at(0).toString());
        spy.clear();
        return result;
    };

    AppSettings::setValue(port, 20001);
    QCOMPARE(keys(), QStringList{port.key()});
    AppSettings::setValue(port, 20001);
    AppSettings::setText(port, QStringLiteral("20001")); // the same stored text
    QCOMPARE(keys(), QStringList{});
    AppSettings::setValue(Preferences::appLanguage, QString()); // new key, empty value
    AppSettings::setValue(port, 20002);
    QCOMPARE(keys(), (QStringList{QStringLiteral("appLanguage"), port.key()}));
    AppSettings::remove(port);
    AppSettings::remove(port);
    AppSettings::remove(Preferences::skippedUpdateVersion); // never set
    QCOMPARE(keys(), QStringList{port.key()});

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
