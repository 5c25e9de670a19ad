/*
 * Drives ProcessFilterRule through QTest's data-driven slots: each _data slot fills a table, and
 * its partner fetches one row at a time and makes one call. decode checks only whether fromJson
 * returned a rule and, on failure, that the error begins with the offending key and a colon.
 * roundTrip checks what was read and that toJson and fromJson undo each other. enumeration ties
 * each filter type to its string, localized display name and symbol, while projectName and
 * matching pin down derivedDataProjectName and matchesCommand case by case.
 */
#include "RecordJson.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "platform/SymbolNames.h"
#include "state/ProcessFilterRule.h"

#include <QSet>
#include <QTest>

using RecordJson::with;

namespace {

// One valid record holding every key fromJson requires. The decode rows derive from it through
// with(), and roundTrip expects toJson to reproduce it exactly, so its upper-case id and key
// spelling must stay as toJson writes them.
QJsonObject validFilter()
{
    return RecordJson::object(
        R"({"id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "name": "Node", "filterType": "pathContains", "pattern": "node", "enabled": true, "isDefault": false, "order": 1})");
}

} // namespace

class TestProcessFilterRule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decode_data();
    void decode();
    void roundTrip();
    void enumeration();
    void projectName_data();
    void projectName();
    void matching_data();
    void matching();
};

// Rows that should fail carry the key the error must start with, and decode adds the colon. The
// accepted rows show that an empty pattern, a lower-case id, an unknown key and the derivedData
// type all decode.
void TestProcessFilterRule::decode_data()
{
    QTest::addColumn<QJsonObject>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorStart");

    const QJsonObject base = validFilter();
    QTest::newRow("valid") << base << true << QString();
    QTest::newRow("empty pattern") << with(base, "pattern", "") << true << QString();
    QTest::newRow("lower-case id") << with(base, "id", "3f2504e0-4f89-41d3-9a0c-0305e82c3301") << true << QString();
    QTest::newRow("unknown key") << with(base, "comment", "x") << true << QString();
    QTest::newRow("derivedData") << with(base, "filterType", "derivedData") << true << QString();
    // All seven keys are required: each gets one row with the key undefined and one with it null,
    // and both must fail naming that key.
    for (const char *key : {"id", "name", "filterType", "pattern", "enabled", "isDefault", "order"}) {
        QTest::newRow(qPrintable(QStringLiteral("missing %1").arg(QLatin1String(key))))
            << with(base, QLatin1String(key), QJsonValue(QJsonValue::Undefined)) << false << QString::fromLatin1(key);
        QTest::newRow(qPrintable(QStringLiteral("null %1").arg(QLatin1String(key))))
            << with(base, QLatin1String(key), QJsonValue::Null) << false << QString::fromLatin1(key);
    }
    // Type names match exactly, so a capitalised name fails like an unknown one. No value is
    // coerced: a number or text for a bool and a fractional order all fail.
    QTest::newRow("type case") << with(base, "filterType", "PathContains") << false << "filterType";
    QTest::newRow("unknown type") << with(base, "filterType", "glob") << false << "filterType";
    QTest::newRow("isDefault as number") << with(base, "isDefault", 0) << false << "isDefault";
    QTest::newRow("enabled as string") << with(base, "enabled", "yes") << false << "enabled";
    QTest::newRow("fractional order") << with(base, "order", 1.5) << false << "order";
    QTest::newRow("bad id") << with(base, "id", "3F2504E0") << false << "id";
}

void TestProcessFilterRule::decode()
{
    QFETCH(QJsonObject, input);
    QFETCH(bool, ok);
    QFETCH(QString, errorStart);
    QString error;
    const std::optional<ProcessFilterRule> rule = ProcessFilterRule::fromJson(input, &error);
    QCOMPARE(rule.has_value(), ok);
    // The colon makes the key a whole prefix: for errorStart "order" the error must start with
    // "order:", not merely "order".
    if (!ok)
        QVERIFY2(error.startsWith(errorStart + QLatin1Char(':')), qPrintable(error));
}

void TestProcessFilterRule::roundTrip()
{
    // The input differs from validFilter only by a lower-case id and an extra key "x", so the
    // toJson comparison below shows both normalised away.
    const std::optional<ProcessFilterRule> read =
        ProcessFilterRule::fromJson(with(with(validFilter(), "id", "3f2504e0-4f89-41d3-9a0c-0305e82c3301"), "x", 1));
    QVERIFY(read);
    QCOMPARE(read->filterType, ProcessFilterRule::FilterType::pathContains);
    QCOMPARE(read->order, 1);
    // Written back upper-case, without the unknown key.
    QCOMPARE(read->toJson(), validFilter());

    // A fresh id, an empty pattern and an order of -3 must survive toJson followed by fromJson,
    // with operator== reporting the copy equal; changing pattern alone must make it unequal.
    ProcessFilterRule rule{QUuid::createUuid(), QStringLiteral("Builds"), ProcessFilterRule::FilterType::derivedData,
                           QString(), false, true, -3};
    const std::optional<ProcessFilterRule> back = ProcessFilterRule::fromJson(rule.toJson());
    QVERIFY(back);
    QVERIFY(*back == rule);
    ProcessFilterRule other = rule;
    other.pattern = QStringLiteral("x");
    QVERIFY(!(other == rule));
}

void TestProcessFilterRule::enumeration()
{
    // names gives the expected order of allCases, so reordering the enum breaks the pairing of
    // types[i] with names[i].
    const QStringList names = {"pathContains", "regex", "derivedData"};
    const QList<ProcessFilterRule::FilterType> types = allCases<ProcessFilterRule::FilterType>();
    QCOMPARE(types.size(), names.size());
    QSet<QString> symbols;
    for (int i = 0; i < names.size(); ++i) {
        const ProcessFilterRule::FilterType type = types[i];
        QCOMPARE(toString(type), names[i]);
        QCOMPARE(fromString<ProcessFilterRule::FilterType>(names[i]), type);
        // Parsing is case-sensitive, so "PATHCONTAINS" and the other upper-cased names must not
        // parse.
        QVERIFY(!fromString<ProcessFilterRule::FilterType>(names[i].toUpper()));
        // The display name is the localized text under the key "processFilters.filterType." plus
        // the type's string, e.g. "processFilters.filterType.regex".
        QCOMPARE(ProcessFilterRule::displayName(type), localized(QStringLiteral("processFilters.filterType.") + names[i]));
        // The pane, its editor and the picker's tabs draw it from the bundle.
        QVERIFY2(!SymbolNames::resourcePath(ProcessFilterRule::symbolName(type)).isEmpty(), qPrintable(names[i]));
        symbols.insert(ProcessFilterRule::symbolName(type));
    }
    // Three types must give three distinct symbol names; two types sharing one would shrink the
    // set and fail here.
    QCOMPARE(symbols.size(), names.size());
}

// Read together, the rows pin down derivedDataProjectName. The case-sensitive marker DerivedData
// must appear, with or without a slash before it. The name is the text after "DerivedData/" up to
// the first dash, slashes included, as "Build/Products/Debug" shows. With no dash, or with nothing
// before the dash, the name is the path component ending in the first ".app", and that name may be
// empty. With neither a dash nor a ".app", or with a ".app" that has no slash before it, nothing
// is found.
void TestProcessFilterRule::projectName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("name");

    QTest::newRow("no DerivedData, with .app") << "/Applications/Foo.app/Contents/MacOS/Foo" << false << QString();
    QTest::newRow("name and hash")
        << "/Users/me/Library/Developer/Xcode/DerivedData/MyApp-abc123/Build/Products/Debug/MyApp.app/Contents/MacOS/MyApp"
        << true << "MyApp";
    QTest::newRow("command line with arguments")
        << "/x/DerivedData/Shop-fjdk/Build/Products/Debug/Shop.app/Contents/MacOS/Shop -NSDocumentRevisionsDebugMode YES"
        << true << "Shop";
    QTest::newRow("no dash: first .app") << "/x/DerivedData/Build/Products/Debug/Tool.app/Contents/MacOS/Tool" << true
                                         << "Tool";
    QTest::newRow("no dash, no .app") << "/x/DerivedData/Build/Products/Debug/tool" << false << QString();
    QTest::newRow("dash right after folder") << "/x/DerivedData/-abc/Build/Foo.app/x" << true << "Foo";
    QTest::newRow("dash in later component")
        << "/x/DerivedData/Build/Products/Debug-iphonesimulator/App.app/App" << true << "Build/Products/Debug";
    QTest::newRow(".app right after slash") << "/x/DerivedData/Build/.app/x" << true << QString();
    QTest::newRow("no slash before .app") << "DerivedData.app" << false << QString();
    QTest::newRow(".app at the start") << ".app/DerivedData" << false << QString();
    QTest::newRow("relative folder") << "DerivedData/Name-hash" << true << "Name";
    QTest::newRow("case matters") << "/x/deriveddata/MyApp-abc/MyApp.app" << false << QString();
    QTest::newRow("word without slash") << "/x/DerivedData /b/App.app/App" << true << "App";
    QTest::newRow("empty") << "" << false << QString();
}

void TestProcessFilterRule::projectName()
{
    QFETCH(QString, path);
    QFETCH(bool, found);
    QFETCH(QString, name);
    const std::optional<QString> result = ProcessFilterRule::derivedDataProjectName(path);
    QCOMPARE(result.has_value(), found);
    if (found)
        QCOMPARE(*result, name);
}

// pathContains and regex ignore case, even for non-ASCII letters such as "ÜBER" against "über",
// and for both an empty pattern matches any command. A regex matches anywhere unless anchored, and
// one that does not compile matches nothing. derivedData ignores its pattern and matches only
// commands with a DerivedData project name, lower case failing as in projectName.
void TestProcessFilterRule::matching_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("matches");

    const QString node = QStringLiteral("/usr/local/bin/node server.js");
    const QString built = QStringLiteral("/home/me/DerivedData/MyApp-abc123/Build/Products/Debug/MyApp.app/MyApp");
    QTest::newRow("contains, case ignored") << "pathContains" << "NODE" << node << true;
    QTest::newRow("contains, not found") << "pathContains" << "python" << node << false;
    QTest::newRow("contains, non-ASCII case") << "pathContains" << "ÜBER" << "/opt/über/tool" << true;
    QTest::newRow("contains, empty pattern") << "pathContains" << "" << node << true;
    QTest::newRow("derivedData ignores node") << "derivedData" << "node" << node << false;
    QTest::newRow("regex anchored, case ignored") << "regex" << "^/applications/" << "/Applications/Foo.app/Foo" << true;
    QTest::newRow("regex unanchored") << "regex" << "server\\.js" << node << true;
    QTest::newRow("regex no match") << "regex" << "^server" << node << false;
    QTest::newRow("regex does not compile") << "regex" << "(" << node << false;
    QTest::newRow("regex empty pattern") << "regex" << "" << node << true;
    QTest::newRow("derivedData, empty pattern") << "derivedData" << "" << built << true;
    QTest::newRow("derivedData, any pattern") << "derivedData" << "zzz" << built << true;
    QTest::newRow("derivedData, lower case") << "derivedData" << "" << built.toLower() << false;
}

void TestProcessFilterRule::matching()
{
    QFETCH(QString, type);
    QFETCH(QString, pattern);
    QFETCH(QString, command);
    QFETCH(bool, matches);
    ProcessFilterRule rule;
    // The type column must be a name fromString accepts, since its result is dereferenced without
    // a check; the rule's other fields keep their defaults.
    rule.filterType = *fromString<ProcessFilterRule::FilterType>(type);
    rule.pattern = pattern;
    QCOMPARE(rule.matchesCommand(command), matches);
}

ZORLA_TEST(TestProcessFilterRule)
#include "tst_ProcessFilterRule.moc"
