#include "AtspiClient.h"
#include "DesktopProgram.h"
#include "ReaderSteps.h"
#include "common/FreePort.h"
#include "common/HttpClient.h"
#include "common/TestMain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

// The Stream Rules pane and its sandbox on a real display, driven through
// AT-SPI as a screen reader's user would: a rule that changes services is
// switched on through its question, the sandbox opens with every control
// named and pressable, and a preset sent there shows the rule it matched,
// each row heard as a sentence.
class TestStreamRulesDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void destructiveRuleAndSandboxByScreenReader();
};

void TestStreamRulesDesktop::initTestCase()
{
    const QString unavailable = DesktopProgram::unavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
}

namespace {

constexpr int enabledState = 8; // bit of the AT-SPI state set

// The stored `enabled` of the rule with this name; nothing when not stored.
std::optional<bool> storedEnabled(const QString &config, const QString &name)
{
    QFile file(config + QStringLiteral("/stream-rules.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QJsonValue &rule : QJsonDocument::fromJson(file.readAll()).array()) {
        if (rule.toObject().value(QLatin1String("name")).toString() == name)
            return rule.toObject().value(QLatin1String("enabled")).toBool();
    }
    return std::nullopt;
}

} // namespace

void TestStreamRulesDesktop::destructiveRuleAndSandboxByScreenReader()
{
    DesktopProgram run; // HOME and the XDG folders are its own from here on
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ZorlaDaziv");
    // One service for the sandbox to send its events to; it is never
    // started and nothing listens on its port.
    const quint16 port = TestPorts::freePort();
    QVERIFY(port != 0);
    QVERIFY(run.writeServices({webServiceRecord(QStringLiteral("sleep 600"), port)}));
    const QString failed = run.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(run.openPopover());

    AtspiClient reader(run.session());
    QVERIFY(reader.isConnected());
    std::optional<AtspiClient::Node> app;
    QVERIFY((app = ReaderSteps::application(reader)));
    std::optional<AtspiClient::Node> node;
    QVERIFY(holdsWithin([&] {
        return (node = reader.find(*app, QStringLiteral("push button"), QStringLiteral("Settings"))).has_value();
    }));
    QCOMPARE(reader.doAction(*node, QStringLiteral("Press")), QString());
    QVERIFY(holdsWithin([&] {
        return (node = reader.find(*app, QStringLiteral("radio button"), QStringLiteral("Stream Rules"))).has_value();
    }));
    QCOMPARE(reader.doAction(*node, QStringLiteral("Toggle")), QString());

    // The shipped "Port in use" rule frees the port and restarts: on, with a question.
    const QString rule = QStringLiteral("Port in use");
    std::optional<AtspiClient::Node> toggle;
    QVERIFY(holdsWithin([&] {
        return (toggle = reader.find(*app, QStringLiteral("check box"), rule)).has_value();
    }));
    const auto unnamedControls = [&reader](const AtspiClient::Node &root) {
        QStringList unnamed;
        reader.walk(root, [&](const AtspiClient::Node &n) {
            const QString role = reader.role(n);
            if (role != QStringLiteral("push button") && role != QStringLiteral("check box")
                && role != QStringLiteral("radio button") && role != QStringLiteral("text")
                && role != QStringLiteral("toggle button") && role != QStringLiteral("combo box"))
                return;
            const bool enabled = reader.hasState(n, AtspiClient::State(enabledState));
            if (reader.name(n).isEmpty() || (enabled && role != QStringLiteral("text") && reader.actions(n).isEmpty()))
                unnamed << role + QLatin1Char(':') + reader.name(n);
        });
        return unnamed.join(QStringLiteral(", "));
    };
    QCOMPARE(unnamedControls(*app), QString());
    QVERIFY(reader.hasState(*toggle, AtspiClient::checked));
    QCOMPARE(reader.doAction(*toggle, QStringLiteral("Toggle")), QString());
    QTRY_COMPARE_WITH_TIMEOUT(storedEnabled(config, rule), std::optional<bool>(false), 30000);
    QVERIFY(holdsWithin([&] {
        return (toggle = reader.find(*app, QStringLiteral("check box"), rule)).has_value()
            && !reader.hasState(*toggle, AtspiClient::checked);
    }));
    QCOMPARE(reader.doAction(*toggle, QStringLiteral("Toggle")), QString());
    std::optional<AtspiClient::Node> enable;
    QVERIFY(holdsWithin([&] {
        return (enable = reader.find(*app, QStringLiteral("push button"), QStringLiteral("Enable"))).has_value();
    }));
    // Still off while the question is open.
    QCOMPARE(storedEnabled(config, rule), std::optional<bool>(false));
    QCOMPARE(reader.doAction(*enable, QStringLiteral("Press")), QString());
    QTRY_COMPARE_WITH_TIMEOUT(storedEnabled(config, rule), std::optional<bool>(true), 30000);
    QVERIFY(holdsWithin([&] {
        return (toggle = reader.find(*app, QStringLiteral("check box"), rule)).has_value()
            && reader.hasState(*toggle, AtspiClient::checked);
    }));

    // The sandbox opens from the pane as a window of its own, where every
    // control is named and pressable. Lookups stay inside it: the whole
    // program holds far more objects, its activity rows among them.
    QVERIFY((node = reader.find(*app, QStringLiteral("push button"), QStringLiteral("Test Sandbox"))).has_value());
    QCOMPARE(reader.doAction(*node, QStringLiteral("Press")), QString());
    const std::optional<AtspiClient::Node> sheet = ReaderSteps::awaitWindow(reader, *app, QStringLiteral("Rule Sandbox"));
    QVERIFY(sheet);
    std::optional<AtspiClient::Node> preset;
    QVERIFY(holdsWithin([&] {
        return (preset = reader.find(*sheet, QStringLiteral("push button"), QStringLiteral("EADDRINUSE"))).has_value();
    }));
    QCOMPARE(unnamedControls(*sheet), QString());

    // The preset fills the line, Send offers it to the rules of the target
    // service (the only one), and the activity shows the rule it matched.
    QCOMPARE(reader.doAction(*preset, QStringLiteral("Press")), QString());
    QVERIFY(ReaderSteps::logLineHolding(reader, *sheet, QStringLiteral("EADDRINUSE")));
    std::optional<AtspiClient::Node> send;
    QVERIFY(holdsWithin([&] {
        return (send = reader.find(*sheet, QStringLiteral("push button"), QStringLiteral("Send"))).has_value()
            && !reader.actions(*send).isEmpty();
    }));
    QCOMPARE(reader.doAction(*send, QStringLiteral("Press")), QString());
    const QString matched = QStringLiteral("Matched, rule ") + rule + QStringLiteral(", service web, at ");
    // A row of the activity list is named by its line; rows scrolled out of
    // view are rows all the same.
    const auto matchedRow = [&]() -> std::optional<AtspiClient::Node> {
        const std::optional<AtspiClient::Node> list = reader.find(*sheet, QStringLiteral("list"), QStringLiteral("Engine Activity"));
        if (!list)
            return std::nullopt;
        for (const AtspiClient::Node &row : reader.children(*list)) {
            if (reader.name(row).contains(matched))
                return row;
        }
        return std::nullopt;
    };
    QVERIFY(holdsWithin([&] { return matchedRow().has_value(); }));

    // Every row is heard as a sentence in the user's words: the kind, the
    // names, an action's step and name; never a stored kind or a marker.
    const QString action = QStringLiteral("Action, rule ") + rule + QStringLiteral(", service web, at ");
    const QRegularExpression step(QStringLiteral("Step \\d of \\d, Kill Port \\(dry run\\): would kill port %1$").arg(port));
    QStringList heard;
    QVERIFY2(holdsWithin([&] {
        heard.clear();
        if (const std::optional<AtspiClient::Node> list = reader.find(*sheet, QStringLiteral("list"), QStringLiteral("Engine Activity"))) {
            for (const AtspiClient::Node &row : reader.children(*list))
                heard << reader.name(row);
        }
        return std::any_of(heard.cbegin(), heard.cend(),
                           [&](const QString &name) { return name.startsWith(action) && step.match(name).hasMatch(); });
    }),
             qPrintable(heard.filter(QStringLiteral("Step")).join(QLatin1Char('\n'))));
    static const QRegularExpression internal(
        QStringLiteral("\\[|\\]|DRY RUN|\\b(?:rule|service)=|\\b[a-z]+[A-Z][A-Za-z]*\\b|step \\d/\\d"));
    for (const QString &name : std::as_const(heard))
        QVERIFY2(!internal.match(name).hasMatch(), qPrintable(name));
}

ZORLA_TEST(TestStreamRulesDesktop)
#include "tst_StreamRulesDesktop.moc"
