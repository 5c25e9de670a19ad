/*
 * Checks where InstallLayout puts an install's parts relative to a program's bin folder, and how
 * installedProgram finds the installed program. It looks for a desktop entry in the prefix's
 * share/applications or in the applications folders given, and resolves its Exec to a program that
 * exists. Each row builds a fresh TestEnvironment holding an installed program under prefix/bin
 * and a copy in a build folder. An entry that others may change, or that is a link, is not taken.
 * The last test passes the empty result for a build folder to AutostartEntry, which then refuses
 * to install.
 */
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AutostartEntry.h"
#include "platform/InstallLayout.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestInstallLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void partsLieBelowTheProgramsPrefix();
    void installedProgramComesFromTheDesktopEntry_data();
    void installedProgramComesFromTheDesktopEntry();
    void withoutAnInstallLaunchAtLoginIsRefused();
};

namespace {

// Parent folders are made first; executable adds the owner's execute bit so the file can run as a
// program.
void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    if (executable)
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
}

} // namespace

void TestInstallLayout::partsLieBelowTheProgramsPrefix()
{
    // Parts go below the bin folder's parent: /usr/bin gives /usr/libexec/..., and /opt/zv/bin
    // gives /opt/zv/share/....
    QCOMPARE(InstallLayout::outputKeeper(QStringLiteral("/usr/bin")),
             QStringLiteral("/usr/libexec/zorla-varuv/zorla-varuv-output"));
    QCOMPARE(InstallLayout::dataFolder(QStringLiteral("/opt/zv/bin")), QStringLiteral("/opt/zv/share/zorla-varuv"));
}

void TestInstallLayout::installedProgramComesFromTheDesktopEntry_data()
{
    QTest::addColumn<QString>("where");   // "own": beside the program; "xdg": an applications folder; "none"
    QTest::addColumn<QString>("exec");    // {bin} is the installed bin folder
    QTest::addColumn<QString>("program"); // expected; {bin} as above, empty for none
    // A quoted Exec is unquoted to the bare path.
    QTest::newRow("the install's own entry") << "own" << "\"{bin}/zorla-varuv\"" << "{bin}/zorla-varuv";
    QTest::newRow("an applications folder") << "xdg" << "{bin}/zorla-varuv" << "{bin}/zorla-varuv";
    // A bare name resolves through PATH, which ZORLA_TEST_WITH starts with prefix/bin.
    QTest::newRow("a name looked up in PATH") << "xdg" << "zorla-varuv" << "{bin}/zorla-varuv";
    QTest::newRow("its program is gone") << "xdg" << "{bin}/gone" << "";
    QTest::newRow("no entry: a build folder alone") << "none" << "" << "";
    // A build folder's parent that others may change (a build in /tmp):
    // the entry there is not taken as the installed program's.
    QTest::newRow("an entry others may change") << "own, open to others" << "\"{bin}/zorla-varuv\"" << "";
    QTest::newRow("a linked entry") << "own, a link" << "\"{bin}/zorla-varuv\"" << "";
}

void TestInstallLayout::installedProgramComesFromTheDesktopEntry()
{
    QFETCH(QString, where);
    QFETCH(QString, exec);
    QFETCH(QString, program);
    TestEnvironment env;
    const QString bin = env.path("prefix") + QStringLiteral("/bin");
    writeFile(bin + QStringLiteral("/zorla-varuv"), "#!/bin/sh\n", true);
    const QString build = env.path("build");
    writeFile(build + QStringLiteral("/zorla-varuv"), "#!/bin/sh\n", true);
    const QString applications = env.path("applications");
    // The main Exec carries the row's value with {bin} filled in; the action's Exec after it must
    // not be taken instead.
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Zorla Varuv\nExec="
        + exec.replace(QStringLiteral("{bin}"), bin).toUtf8() + "\n[Desktop Action x]\nExec=/elsewhere\n";
    const QString ownEntry = env.path("prefix") + QStringLiteral("/share/applications/") + InstallLayout::desktopEntryName;
    if (where == QLatin1String("own") || where == QLatin1String("own, open to others"))
        writeFile(ownEntry, entry);
    if (where == QLatin1String("own, open to others"))
        QVERIFY(QFile::setPermissions(env.path("prefix"), QFileDevice::Permissions(0x7777)));
    if (where == QLatin1String("own, a link")) {
        writeFile(env.path("elsewhere") + QStringLiteral("/entry.desktop"), entry);
        QDir().mkpath(QFileInfo(ownEntry).path());
        // The entry is a symbolic link to a file elsewhere, which installedProgram must not take
        // as the install's own.
        QVERIFY(QFile::link(env.path("elsewhere") + QStringLiteral("/entry.desktop"), ownEntry));
    }
    else if (where == QLatin1String("xdg"))
        writeFile(applications + QLatin1Char('/') + InstallLayout::desktopEntryName, entry);
    // The build folder's copy never counts as the installed program.
    const QString programFolder = where.startsWith(QLatin1String("own")) ? bin : build;
    const QString found = InstallLayout::installedProgram(programFolder, {applications});
    // replace changes program in place; an empty expectation stays empty, meaning nothing was
    // found.
    QCOMPARE(found, program.replace(QStringLiteral("{bin}"), bin));
}

void TestInstallLayout::withoutAnInstallLaunchAtLoginIsRefused()
{
    TestEnvironment env;
    // A build folder with no entry anywhere gives an empty program, as in the "no entry" row
    // above.
    const AutostartEntry entry(AutostartEntry::defaultFilePath(),
                               InstallLayout::installedProgram(env.path("build"), {env.path("applications")}));
    // With no program, the status is notFound, and install fails with an error naming the cause
    // and writes no file.
    QCOMPARE(entry.status(), AutostartEntry::Status::notFound);
    QString error;
    QVERIFY(!entry.install(&error));
    QVERIFY2(error.contains(QLatin1String("not installed")), qPrintable(error));
    QVERIFY(!QFile::exists(entry.filePath()));
}

// The prefix's programs are found on PATH.
ZORLA_TEST_WITH(TestInstallLayout, {"PATH", QStringLiteral("{home}/prefix/bin:{was}")})
#include "tst_InstallLayout.moc"
