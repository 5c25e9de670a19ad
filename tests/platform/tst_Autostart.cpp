/*
 * Tests the XDG autostart entry: quoting a program path into a desktop entry's Exec value and
 * parsing it back, writing and deleting the entry file, reading whether it is enabled, and moving
 * a file with an earlier name to the current one. Each case that touches files first builds a
 * TestEnvironment, whose "config" folder is where AutostartEntry::defaultFilePath is expected to
 * lie. Each AutostartEntry pairs a file path with a program path: status reports enabled only for
 * a file that names that same program, and install and remove report failure through a QString.
 */
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AtomicFile.h"
#include "platform/AutostartEntry.h"
#include "platform/DesktopEntryExec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

class TestAutostart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void execQuoting_data();
    void execQuoting();
    void execParsing_data();
    void execParsing();
    void fileFollowsXdgAndNamesTheProgram();
    void statusReadsTheFile_data();
    void statusReadsTheFile();
    void legacyFileMovesToTheNewName_data();
    void legacyFileMovesToTheNewName();
    void unwritablePathsFail();
    void withoutAHomeNothingIsRegistered();
};

// Each expected value is written as C++ source. In the "backslash" row, /a\b becomes /a\\b after
// quoting and /a\\\\b after the string layer doubles each backslash. A percent sign is doubled
// instead. An empty result means the program is refused.
void TestAutostart::execQuoting_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/usr/bin/zorla-varuv" << "\"/usr/bin/zorla-varuv\"";
    QTest::newRow("space") << "/opt/my apps/zv" << "\"/opt/my apps/zv\"";
    // Quoting escapes " ` $ \ with a backslash; the string layer doubles each backslash.
    QTest::newRow("quote") << "/a\"b" << "\"/a\\\\\"b\"";
    QTest::newRow("dollar and backtick") << "/a$b`c" << "\"/a\\\\$b\\\\`c\"";
    QTest::newRow("backslash") << "/a\\b" << "\"/a\\\\\\\\b\"";
    QTest::newRow("percent") << "/50%/zv" << "\"/50%%/zv\"";
    QTest::newRow("newline refused") << "/a\nb" << "";
}

void TestAutostart::execQuoting()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(DesktopEntryExec::quoteProgram(program), exec);
    // Parsing back only runs when quoting succeeded, so the round trip must return the exact
    // program.
    if (!exec.isEmpty())
        QCOMPARE(DesktopEntryExec::program(exec), std::optional<QString>(program));
}

void TestAutostart::execParsing_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("program"); // "<none>" when there is none
    QTest::newRow("unquoted with arguments") << "/usr/bin/zv --flag %U" << "/usr/bin/zv";
    // An unquoted space separates arguments, also when written as an escape.
    QTest::newRow("string escape for a space") << "/opt/my\\sapps/zv" << "/opt/my";
    QTest::newRow("quoted") << "\"/opt/my apps/zv\" --x" << "/opt/my apps/zv";
    // An Exec value whose quote is never closed yields no program rather than the text up to its
    // end.
    QTest::newRow("unclosed quote") << "\"/opt/zv" << "<none>";
    QTest::newRow("empty") << "" << "<none>";
}

void TestAutostart::execParsing()
{
    QFETCH(QString, exec);
    QFETCH(QString, program);
    const std::optional<QString> parsed = DesktopEntryExec::program(exec);
    QCOMPARE(parsed.value_or(QStringLiteral("<none>")), program);
}

// The program path holds a space, a quote, a percent sign and a trailing backslash, so one entry
// exercises each escaping rule.
void TestAutostart::fileFollowsXdgAndNamesTheProgram()
{
    TestEnvironment env;
    const QString path = AutostartEntry::defaultFilePath();
    QCOMPARE(path, env.path("config") + QStringLiteral("/autostart/com.zorlaquib.ZorlaDaziv.desktop"));
    const QString program = env.path("bin") + QStringLiteral("/my \"zv\" 100%\\");
    QFile(program).open(QIODevice::WriteOnly);
    AutostartEntry entry(path, program);
    // A fresh environment has no entry file yet, so the entry counts as not registered before
    // install.
    QCOMPARE(entry.status(), AutostartEntry::Status::notRegistered);
    QString error;
    QVERIFY(entry.install(&error));
    QCOMPARE(entry.status(), AutostartEntry::Status::enabled);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The file must begin with the group header and Type line in that order, while the two
    // desktop-specific keys may appear anywhere.
    QVERIFY(text.startsWith("[Desktop Entry]\nType=Application\n"));
    QVERIFY(text.contains("X-GNOME-Autostart-Delay=2\n"));
    QVERIFY(text.contains("X-KDE-autostart-after=panel\n"));
    // Once the program is gone the desktop skips the entry; the value is a
    // plain string, with its backslash escaped.
    QVERIFY2(text.contains("\nTryExec=" + program.chopped(1).toUtf8() + "\\\\\n"), text.constData());
    // Another program's path is not ours.
    QCOMPARE(AutostartEntry(path, QStringLiteral("/usr/bin/other")).status(), AutostartEntry::Status::notRegistered);
    QVERIFY(entry.remove(&error));
    QVERIFY(!QFile::exists(path));
    QVERIFY(entry.remove(&error)); // nothing to delete is no error
}

void TestAutostart::statusReadsTheFile_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("as written") << "" << true;
    QTest::newRow("hidden") << "Hidden=true\n" << false;
    QTest::newRow("switched off for GNOME") << "X-GNOME-Autostart-enabled=false\n" << false;
    // Hidden=true counts only inside [Desktop Entry]. Under an action group it leaves the entry
    // enabled.
    QTest::newRow("other group's Hidden") << "[Desktop Action x]\nHidden=true\n" << true;
}

void TestAutostart::statusReadsTheFile()
{
    QFETCH(QString, extra);
    QFETCH(bool, enabled);
    TestEnvironment env;
    // The file lies outside the default path, which shows that status reads whatever path it was
    // given.
    const QString path = env.path("autostart") + QStringLiteral("/zv.desktop");
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nExec=/usr/bin/zv\n") + extra;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    // Exec is unquoted here, and it still matches the program because parsing accepts an unquoted
    // first word.
    QCOMPARE(AutostartEntry(path, QStringLiteral("/usr/bin/zv")).status() == AutostartEntry::Status::enabled, enabled);
}

void TestAutostart::legacyFileMovesToTheNewName_data()
{
    QTest::addColumn<QString>("legacyExtra"); // appended to the earlier versions' file
    QTest::addColumn<bool>("newFileToo");     // a current file exists as well
    QTest::addColumn<bool>("moved");
    QTest::newRow("on, alone") << "" << false << true;
    QTest::newRow("switched off") << "Hidden=true\n" << false << false;
    QTest::newRow("another program") << "[Desktop Entry]\n" << false << false;
    QTest::newRow("beside a current file") << "" << true << false;
}

// Earlier versions wrote zorla-varuv.desktop without TryExec: it keeps the
// switch on until it is replaced by the file named after the program's id.
void TestAutostart::legacyFileMovesToTheNewName()
{
    QFETCH(QString, legacyExtra);
    QFETCH(bool, newFileToo);
    QFETCH(bool, moved);
    TestEnvironment env;
    const QString program = QStringLiteral("/usr/bin/zorla-varuv");
    const AutostartEntry entry(AutostartEntry::defaultFilePath(), program);
    const QString legacy = env.path("config") + QStringLiteral("/autostart/zorla-varuv.desktop");
    QCOMPARE(entry.legacyFilePath(), legacy);
    QDir().mkpath(QFileInfo(legacy).path());
    // A row whose extra begins with '[' only selects the other-program case: Exec becomes
    // /opt/other and the extra text itself is not written.
    const bool otherProgram = legacyExtra.startsWith(QLatin1Char('['));
    QFile old(legacy);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Zorla Varuv\nExec=\"%1\"\n%2")
                  .arg(otherProgram ? QStringLiteral("/opt/other") : program, otherProgram ? QString() : legacyExtra)
                  .toUtf8());
    old.close();
    QString error;
    // The current file written here has Hidden=true, so migration must leave the legacy file alone
    // rather than overwrite a file that is switched off.
    if (newFileToo)
        QVERIFY(AtomicFile::write(entry.filePath(), "[Desktop Entry]\nHidden=true\n", u"Test", QStringLiteral("entry")));
    else
        QCOMPARE(entry.status() == AutostartEntry::Status::enabled, moved);

    // Migration returns migrated only when the legacy file was enabled for this program and no
    // current file existed. Every other case returns nothing and keeps the legacy file.
    QCOMPARE(entry.migrateLegacy(&error),
             moved ? AutostartEntry::Migration::migrated : AutostartEntry::Migration::nothing);
    QCOMPARE(QFile::exists(legacy), !moved);
    QCOMPARE(entry.status() == AutostartEntry::Status::enabled, moved);
    if (moved) {
        QFile now(entry.filePath());
        QVERIFY(now.open(QIODevice::ReadOnly));
        // The migrated file gains the TryExec line that the legacy file lacked.
        QVERIFY(now.readAll().contains("\nTryExec=/usr/bin/zorla-varuv\n"));
    }
    // Switching on replaces an earlier file; switching off leaves neither.
    QVERIFY(entry.install(&error));
    QVERIFY(!QFile::exists(legacy));
    // The legacy file is written again so that remove is shown to delete it along with the current
    // file.
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("[Desktop Entry]\nExec=/usr/bin/zorla-varuv\n");
    old.close();
    QVERIFY(entry.remove(&error));
    QVERIFY(!QFile::exists(legacy));
    QVERIFY(!QFile::exists(entry.filePath()));
    QCOMPARE(entry.status(), AutostartEntry::Status::notRegistered);
}

// A regular file in place of the autostart folder makes the folder impossible to create.
void TestAutostart::unwritablePathsFail()
{
    TestEnvironment env;
    // A regular file where the autostart folder should be.
    QFile blocker(env.path("config") + QStringLiteral("/autostart"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AutostartEntry entry(AutostartEntry::defaultFilePath(), QStringLiteral("/usr/bin/zv"));
    QString error;
    QVERIFY(!entry.install(&error));
    // A failed install must fill in the error text and must leave no entry behind.
    QVERIFY(!error.isEmpty());
    QCOMPARE(entry.status(), AutostartEntry::Status::notRegistered);
}

// No home at all: nothing to register, and no file lands in the working folder.
void TestAutostart::withoutAHomeNothingIsRegistered()
{
    // The checks run only when TestMain::runsWith, given both variables unset, returns true.
    if (!TestMain::runsWith({{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}}))
        return;
    QString error;
    // With neither variable set, no default path exists, so the entry built from it cannot be
    // installed.
    QVERIFY(AutostartEntry::defaultFilePath().isEmpty());
    AutostartEntry homeless(AutostartEntry::defaultFilePath(), QStringLiteral("/usr/bin/zv"));
    QVERIFY(!homeless.install(&error));
    QCOMPARE(homeless.status(), AutostartEntry::Status::notRegistered);
}

ZORLA_TEST(TestAutostart)
#include "tst_Autostart.moc"
