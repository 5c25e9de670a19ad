/*
 * Checks from two sides that users never see a raw lookup key in place of English text.
 * literalKeysOfTheSources reads every C++ source and header of the program as plain text, pulls
 * out each key written whole as the first argument of localized() or localizedCount(), and asks
 * the English table for it. composedKeys instead calls the functions that build their key at run
 * time: display names, rule templates, SSH errors and diagnoses. Any result still shaped like a
 * key counts as a miss. The two slots share no state and may run in either order.
 */
#include "app/AppearanceMode.h"
#include "common/TestMain.h"
#include "l10n/LocalizationTable.h"
#include "remote/VNCQualitySettings.h"
#include "rules/StreamRuleTemplate.h"
#include "runtime/DiagnosticService.h"
#include "runtime/SSHService.h"
#include "state/ProcessFilterRule.h"
#include "state/StreamRule.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// Every text the program looks up must have its English form: a missing key
// shows users the key itself.
class TestEnglishKeys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void literalKeysOfTheSources();
    void composedKeys();
};

namespace {

// What a lookup answers for a key it does not know.
bool isBareKey(const QString &text)
{
    // A key as the program writes it: a lowercase first letter, a first segment of letters and
    // digits, then one or more dot-led segments, and perhaps a trailing dot. "service.running" and
    // "sshError.commandFailed" match. Real text with a space, a leading capital or no dot, such as
    // "Running", does not.
    static const QRegularExpression key(QStringLiteral("^[a-z][A-Za-z0-9]*(\\.[A-Za-z0-9_]+)+\\.?$"));
    return key.match(text).hasMatch();
}

} // namespace

void TestEnglishKeys::literalKeysOfTheSources()
{
    // Without the English table every lookup would miss, so the slot stops here rather than list
    // every key as missing.
    const auto english = LocalizationTable::english();
    QVERIFY(english);
    // A key written whole as the first argument of localized() or
    // localizedCount(); keys put
    // together from parts are checked by composedKeys.
    static const QRegularExpression call(QStringLiteral(
        R"re(\blocalized(?:Count)?\(\s*(?:(?:QStringLiteral|QLatin1String|QString::fromLatin1)\(\s*"([^"\\]+)"\s*\)|"([^"\\]+)")\s*[,)])re"));
    QStringList missing;
    int found = 0;
    // Recurses through every subfolder of the source tree and takes only .cpp and .h files. A file
    // that cannot be opened fails the test with its path.
    QDirIterator files(QStringLiteral(ZORLA_SOURCE_DIR "/Zorla_Daziv"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QString source = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch &m : call.globalMatch(source)) {
            ++found;
            // Group 1 holds the key when it is wrapped in QStringLiteral, QLatin1String or
            // QString::fromLatin1, and group 2 when it is a bare literal; only one of them is
            // filled per match. A key holding a quote or backslash is not matched at all.
            const QString key = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
            // An empty optional means the key is absent. The entry names the key and the last two
            // parts of the path, e.g. "x.y (state/StreamRule.cpp)".
            if (!english->text(key))
                missing.append(key + QStringLiteral(" (") + path.section(QLatin1Char('/'), -2) + u')');
        }
    }
    // The scan itself must see the sources, or it would pass on nothing.
    QVERIFY2(found > 50, qPrintable(QString::number(found)));
    // The same key missed several times in one file would otherwise be listed once per call.
    missing.removeDuplicates();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

void TestEnglishKeys::composedKeys()
{
    QStringList texts;
    for (const auto profile : {VNCQualitySettings::EncodingProfile::fast, VNCQualitySettings::EncodingProfile::bestCompression,
                               VNCQualitySettings::EncodingProfile::raw, VNCQualitySettings::EncodingProfile::appleOnly})
        texts.append(VNCQualitySettings::displayName(profile));
    // Every raw value from 0 to 3 must map to an input mode, since the optional is dereferenced
    // without a check.
    for (qint64 raw = 0; raw <= 3; ++raw)
        texts.append(VNCQualitySettings::displayName(*VNCQualitySettings::inputModeFromRaw(raw)));
    for (const AppearanceMode mode : AppearanceModes::allCases())
        texts.append(AppearanceModes::displayName(mode));
    for (const auto type : {ProcessFilterRule::FilterType::pathContains, ProcessFilterRule::FilterType::regex,
                            ProcessFilterRule::FilterType::derivedData})
        texts.append(ProcessFilterRule::displayName(type));
    // Walks every template in the enum's name table, so a new template is covered without being
    // listed here. For each one it checks the display name, the built rule's name and every
    // notification body the rule's actions set.
    for (const auto &entry : EnumNames<StreamRuleTemplate>::table) {
        const StreamRuleTemplate kind = entry.value;
        texts.append(StreamRuleTemplates::displayName(kind));
        const StreamRule rule = StreamRuleTemplates::makeRule(kind);
        texts.append(rule.name);
        for (const StreamAction &action : rule.actions)
            if (action.config.notificationBody)
                texts.append(*action.config.notificationBody);
    }
    // The exit status 255 and the text "refused" only fill in values; the kind picks which text is
    // looked up.
    for (const auto kind : {SSHError::Kind::commandFailed, SSHError::Kind::noHost, SSHError::Kind::noPID,
                            SSHError::Kind::healthCheckTimeout})
        texts.append(SSHError{kind, 255, QStringLiteral("refused")}.description());

    // One line for each diagnosis heuristic, in their order.
    ServiceConfig config;
    // A port gives the port-related diagnoses a value to show in their texts.
    config.port = 3000;
    const QStringList triggers{
        "Error: listen EADDRINUSE", "Error: routes-manifest.json missing", "Error: Cannot find module 'x'",
        "npm ERR! Missing script: dev", "Error: Prisma Client did not initialize", "Error: optimize-deps failed",
        "Error: EACCES: permission denied", "Error: connect ECONNREFUSED connection refused",
        "FATAL ERROR: JavaScript heap out of memory", "Error: something else"};
    for (const QString &line : triggers) {
        // The line serves both as the recent log and as the line that set off the diagnosis. A
        // missing root cause or fix adds an empty string, which never matches isBareKey.
        const DiagnosticResult result = DiagnosticService::diagnose(QUuid::createUuid(), config, {line}, line);
        texts << result.summary << result.rootCause.value_or(QString()) << result.suggestedFix.value_or(QString());
    }
    const DiagnosticResult hung = DiagnosticService::hungProcess(QUuid::createUuid(), 42, 95.5);
    texts << hung.summary << hung.rootCause.value_or(QString()) << hung.suggestedFix.value_or(QString())
          << DiagnosticService::hungProcessLogLine(42, 95.5);
    // 95.5 must appear as "95%", so the percentage is not rounded up in the summary.
    QVERIFY(hung.summary.contains(QStringLiteral("95%")));

    QStringList missing;
    // A text still shaped like a key is what a lookup answers when neither table has it.
    for (const QString &text : std::as_const(texts))
        if (isBareKey(text))
            missing.append(text);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

ZORLA_TEST(TestEnglishKeys)
#include "tst_EnglishKeys.moc"
