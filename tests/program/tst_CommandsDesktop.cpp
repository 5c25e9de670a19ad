#include "AtspiClient.h"
#include "DesktopProgram.h"
#include "ReaderSteps.h"
#include "common/HttpClient.h"
#include "common/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

// The Commands pane on a real display, driven the way a screen reader's
// user drives it: a command with one variable is run from its row, its
// value typed into the prompt, and the substituted text runs in the
// terminal.
class TestCommandsDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void promptedCommandRunsInTheTerminal();
};

void TestCommandsDesktop::initTestCase()
{
    const QString unavailable = DesktopProgram::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
}

namespace {

constexpr int enabledState = 8; // bit of the AT-SPI state set

bool writeFile(const QString &path, const QByteArray &data, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}

} // namespace

void TestCommandsDesktop::promptedCommandRunsInTheTerminal()
{
    DesktopProgram run; // HOME and the XDG folders are its own from here on
    const QString home = QDir::homePath();
    const QString out = home + QStringLiteral("/ran");
    // The "terminal": runs the script at once, without a window.
    const QString terminal = home + QStringLiteral("/term");
    QVERIFY(writeFile(terminal, "#!/bin/sh\n[ \"$1\" = -e ] && shift\nexec \"$1\" </dev/null >/dev/null 2>&1\n",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    run.setVariable(QStringLiteral("TERMINAL"), terminal);
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ZorlaDaziv");
    QVERIFY(QDir().mkpath(config));
    QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QJsonObject command{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                        {"name", "greet"},
                        {"command", QStringLiteral("printf '%s' \"$WHO\" > '%1.part' && mv '%1.part' '%1'").arg(out)},
                        {"order", 0}};
    QVERIFY(writeFile(config + QStringLiteral("/commands.json"), QJsonDocument(QJsonArray{command}).toJson(),
                      QFile::ReadOwner | QFile::WriteOwner));

    const QString failed = run.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(run.openPopover());

    AtspiClient reader(run.session());
    QVERIFY(reader.isConnected());
    std::optional<AtspiClient::Node> app;
    QVERIFY((app = ReaderSteps::application(reader)));
    std::optional<AtspiClient::Node> node;
    QVERIFY((node = ReaderSteps::await(reader, *app, QStringLiteral("push button"), QStringLiteral("Settings"))));
    QCOMPARE(reader.doAction(*node, QStringLiteral("Press")), QString());
    QVERIFY((node = ReaderSteps::await(reader, *app, QStringLiteral("radio button"), QStringLiteral("Commands"))));
    QCOMPARE(reader.doAction(*node, QStringLiteral("Toggle")), QString());
    QVERIFY((node = ReaderSteps::await(reader, *app, QStringLiteral("push button"), QStringLiteral("Run greet"))));
    // Every control on screen is named and can be pressed.
    const auto unnamedControls = [&reader, &app] {
        QStringList unnamed;
        reader.walk(*app, [&](const AtspiClient::Node &n) {
            const QString role = reader.role(n);
            if (role != QStringLiteral("push button") && role != QStringLiteral("check box")
                && role != QStringLiteral("radio button") && role != QStringLiteral("text")
                && role != QStringLiteral("toggle button"))
                return;
            // A disabled control (an arrow at the end of the list) offers no action.
            const bool enabled = reader.hasState(n, AtspiClient::State(enabledState));
            if (reader.name(n).isEmpty() || (enabled && role != QStringLiteral("text") && reader.actions(n).isEmpty()))
                unnamed << role + QLatin1Char(':') + reader.name(n);
        });
        return unnamed.join(QStringLiteral(", "));
    };
    QCOMPARE(unnamedControls(), QString());
    // So is every control of the editor.
    std::optional<AtspiClient::Node> edit = reader.find(*app, QStringLiteral("push button"), QStringLiteral("Edit greet"));
    QVERIFY(edit);
    QCOMPARE(reader.doAction(*edit, QStringLiteral("Press")), QString());
    std::optional<AtspiClient::Node> cancel;
    QVERIFY((cancel = ReaderSteps::await(reader, *app, QStringLiteral("push button"), QStringLiteral("Cancel"))));
    QCOMPARE(unnamedControls(), QString());
    QVERIFY(reader.find(*app, QStringLiteral("text"), QStringLiteral("Command")));
    QCOMPARE(reader.doAction(*cancel, QStringLiteral("Press")), QString());
    QVERIFY((node = ReaderSteps::await(reader, *app, QStringLiteral("push button"), QStringLiteral("Run greet"))));
    QCOMPARE(reader.doAction(*node, QStringLiteral("Press")), QString());

    // The prompt: one field, named by its variable; Run once it holds a value.
    std::optional<AtspiClient::Node> field;
    QVERIFY((field = ReaderSteps::await(reader, *app, QStringLiteral("text"), QStringLiteral("$WHO"))));
    QCOMPARE(reader.setText(*field, QStringLiteral("wide world")), QString());
    std::optional<AtspiClient::Node> runButton;
    QVERIFY(holdsWithin([&] {
        return (runButton = reader.find(*app, QStringLiteral("push button"), QStringLiteral("Run")))
            && !reader.actions(*runButton).isEmpty();
    }));
    QVERIFY(holdsWithin([&] { return reader.doAction(*runButton, QStringLiteral("Press")) == QString(); }));

    QVERIFY(holdsWithin([&] { return QFile::exists(out); }));
    QFile ran(out);
    QVERIFY(ran.open(QIODevice::ReadOnly));
    QCOMPARE(ran.readAll(), QByteArray("wide world"));
    // The stored command is as it was.
    QFile stored(config + QStringLiteral("/commands.json"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(stored.readAll()).array().at(0)[QStringLiteral("command")], command[QStringLiteral("command")]);
}

ZORLA_TEST(TestCommandsDesktop)
#include "tst_CommandsDesktop.moc"
