#include "AtspiClient.h"
#include "DesktopProgram.h"
#include "ReaderSteps.h"
#include "common/FreePort.h"
#include "common/TestMain.h"
#include "platform/ProcessInfo.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

using namespace ReaderSteps;

// A diagnosis's Fix on a real display, pressed through the screen reader's
// bus: what runs of it, and what the program does with it when it ends
// first.
class TestFixDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void aFixLeftRunningIsEndedByTheNextLaunch();
};

void TestFixDesktop::initTestCase()
{
    const QString unavailable = DesktopProgram::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
}

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// "npm" in the home's own bin folder, first on the login shell's PATH: it
// writes its pid to `pidFile` and waits, as an install whose registry does
// not answer does. False when it could not be put in place.
bool hangingInstall(const QString &pidFile)
{
    const QString home = QDir::homePath();
    const QString bin = home + QStringLiteral("/bin");
    QFile npm(bin + QStringLiteral("/npm"));
    const QByteArray path = "PATH=\"$HOME/bin:$PATH\"; export PATH\n";
    QFile profile(home + QStringLiteral("/.profile"));
    QFile bashProfile(home + QStringLiteral("/.bash_profile"));
    return QDir().mkpath(bin) && npm.open(QIODevice::WriteOnly)
        && npm.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 300\n") > 0
        && npm.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        && profile.open(QIODevice::WriteOnly) && profile.write(path) > 0 && bashProfile.open(QIODevice::WriteOnly)
        && bashProfile.write(path) > 0;
}

// Whether `pid` runs (and is not a zombie).
bool runs(qint32 pid)
{
    const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(u')') + 2, 1) != QLatin1String("Z");
}

} // namespace

// The program is killed while a fix's command runs (an install that does
// not end): the next launch ends that command, which no run of the program
// would otherwise know of.
void TestFixDesktop::aFixLeftRunningIsEndedByTheNextLaunch()
{
    ReaderFixture f;
    const QString pidFile = QDir::homePath() + QStringLiteral("/install.pid");
    QVERIFY(hangingInstall(pidFile));
    const quint16 port = TestPorts::freePort();
    const QString failed = f.start(
        {webServiceRecord(QStringLiteral("echo \"Error: Cannot find module 'express'\"; exit 1"), port)});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const AtspiClient &reader = f.reader();
    const std::optional<Node> start = await(reader, f.app(), button, QStringLiteral("Start web"));
    QVERIFY(start);
    QCOMPARE(reader.doAction(*start, QStringLiteral("Press")), QString());
    const std::optional<Node> fix = await(reader, f.app(), button, QStringLiteral("Apply Fix"));
    QVERIFY(fix);
    QCOMPARE(reader.doAction(*fix, QStringLiteral("Press")), QString());

    qint32 install = 0;
    const auto endInstall = qScopeGuard([&] {
        if (install > 0)
            ::kill(install, SIGKILL);
    });
    QVERIFY2(holdsWithin([&] { return (install = readText(pidFile).trimmed().toInt()) > 0 && runs(install); }),
             "the fix's command did not run");
    f.run().program().kill();
    QVERIFY(f.run().program().waitForFinished(30000));
    QVERIFY(runs(install));

    const QString again = f.run().start();
    QVERIFY2(again.isEmpty(), qPrintable(again));
    QVERIFY2(holdsWithin([&] { return !runs(install); }), "the fix's command outlived the run that started it");
    install = 0;
}

ZORLA_TEST(TestFixDesktop)
#include "tst_FixDesktop.moc"
