/*
 * Checks EnvironmentProfile and Command against their JSON form, along with CommandSource's string
 * table. The decode tables name a key and its JSON text: an empty key leaves the base record as it
 * is, otherwise patched() sets the key, and an empty value removes it. Every profile key is
 * required, while a command needs only id, name and command and fills the rest with defaults. The
 * round-trip slots feed lower-case ids and an unknown key, expect toJson to give back the base
 * record exactly, then change one field at a time to show that operator== compares it.
 */
#include "RecordJson.h"
#include "common/TestMain.h"
#include "state/Command.h"
#include "state/EnvironmentProfile.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>

using RecordJson::keysOf;
using RecordJson::patched;

namespace {

// Written in upper case because toJson writes ids that way, and records built from these are
// compared with its output.
const QString kIdA = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const QString kIdB = QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

// serviceIds lists B before A, so profileRoundTripAndEquality can see that the decoded list keeps
// the written order rather than sorting it.
QJsonObject profileRecord()
{
    return QJsonObject{
        {QStringLiteral("id"), kIdA},
        {QStringLiteral("name"), QStringLiteral("Backend")},
        {QStringLiteral("serviceIds"), QJsonArray{kIdB, kIdA}},
        {QStringLiteral("autoStartOnLogin"), true},
        {QStringLiteral("order"), 2},
    };
}

// Only the three keys a Command needs; commandDefaults reads the defaults for everything else from
// it.
QJsonObject minimalCommand()
{
    return QJsonObject{
        {QStringLiteral("id"), kIdB},
        {QStringLiteral("name"), QStringLiteral("Deploy")},
        {QStringLiteral("command"), QStringLiteral("make deploy")},
    };
}

// Each optional key gets a value other than its default, so decoding it and writing it back shows
// every field is read rather than defaulted.
QJsonObject fullCommand()
{
    QJsonObject o = minimalCommand();
    o.insert(QStringLiteral("description"), QStringLiteral("Ships it"));
    o.insert(QStringLiteral("tags"), QJsonArray{QStringLiteral("ops"), QStringLiteral("prod")});
    o.insert(QStringLiteral("source"), QStringLiteral("zshrc"));
    o.insert(QStringLiteral("order"), 7);
    o.insert(QStringLiteral("serviceIds"), QJsonArray{kIdA});
    return o;
}

} // namespace

class TestProfilesAndCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decodeProfile_data();
    void decodeProfile();
    void profileRoundTripAndEquality();
    void decodeCommand_data();
    void decodeCommand();
    void commandDefaults();
    void commandRoundTripAndEquality();
    void commandSourceStrings();
};

void TestProfilesAndCommands::decodeProfile_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value"); // JSON text; empty removes the key
    QTest::addColumn<bool>("decodes");

    // The complete row decodes profileRecord untouched; the loop then makes each of the five keys
    // fail both when removed and when null.
    QTest::newRow("complete") << QString() << QByteArray() << true;
    for (const char *key : {"id", "name", "serviceIds", "autoStartOnLogin", "order"}) {
        QTest::addRow("%s missing", key) << QString::fromLatin1(key) << QByteArray() << false;
        QTest::addRow("%s null", key) << QString::fromLatin1(key) << QByteArray("null") << false;
    }
    // The service id array may be empty, lower-case or hold duplicates, but each element must
    // parse as an id. A single id string in place of the array fails.
    QTest::newRow("no services") << "serviceIds" << QByteArray("[]") << true;
    QTest::newRow("lower-case service id") << "serviceIds" << QByteArray("['aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee']") << true;
    QTest::newRow("duplicate service ids") << "serviceIds" << QByteArray("['" + kIdA.toLatin1() + "','" + kIdA.toLatin1() + "']") << true;
    QTest::newRow("bad service id") << "serviceIds" << QByteArray("['web']") << false;
    QTest::newRow("null service id") << "serviceIds" << QByteArray("[null]") << false;
    QTest::newRow("service ids as text") << "serviceIds" << QByteArray("'" + kIdA.toLatin1() + "'") << false;
    QTest::newRow("lower-case id") << "id" << QByteArray("'6f9619ff-8b86-d011-b42d-00c04fc964ff'") << true;
    QTest::newRow("name number") << "name" << QByteArray("1") << false;
    QTest::newRow("autoStartOnLogin 1") << "autoStartOnLogin" << QByteArray("1") << false;
    // order takes a number with no fraction even when written 2.0, and 2.5 and true fail. 1e19
    // also fails, being above the qint64 maximum of 9223372036854775807.
    QTest::newRow("order 2.0") << "order" << QByteArray("2.0") << true;
    QTest::newRow("order 2.5") << "order" << QByteArray("2.5") << false;
    QTest::newRow("order true") << "order" << QByteArray("true") << false;
    QTest::newRow("order 1e19") << "order" << QByteArray("1e19") << false;
    // Unknown keys are ignored.
    QTest::newRow("unknown key") << "colour" << QByteArray("'red'") << true;
}

void TestProfilesAndCommands::decodeProfile()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(bool, decodes);

    QString error;
    const std::optional<EnvironmentProfile> profile =
        EnvironmentProfile::fromJson(key.isEmpty() ? profileRecord() : patched(profileRecord(), key, value), &error);
    QCOMPARE(profile.has_value(), decodes);
    // Only the key prefix of the error is checked here; no colon is required after it.
    if (!decodes)
        QVERIFY2(error.startsWith(key), qPrintable(error));
}

void TestProfilesAndCommands::profileRoundTripAndEquality()
{
    QJsonObject input = profileRecord();
    input.insert(QStringLiteral("id"), kIdA.toLower());
    input.insert(QStringLiteral("colour"), QStringLiteral("red"));
    const std::optional<EnvironmentProfile> profile = EnvironmentProfile::fromJson(input);
    QVERIFY(profile);
    // Ids compare as QUuid values, so the lower-case input id equals QUuid(kIdA), and serviceIds
    // keep their B, A order.
    QCOMPARE(profile->id, QUuid(kIdA));
    QCOMPARE(profile->name, QStringLiteral("Backend"));
    QCOMPARE(profile->serviceIds, (QList<QUuid>{QUuid(kIdB), QUuid(kIdA)}));
    QCOMPARE(profile->autoStartOnLogin, true);
    QCOMPARE(profile->order, qint64(2));
    // Upper-case ids, the unknown key gone.
    QCOMPARE(profile->toJson(), profileRecord());
    // Decoding the written object again gives an equal profile, so toJson loses nothing that
    // fromJson reads.
    QVERIFY(*EnvironmentProfile::fromJson(profile->toJson()) == *profile);

    // Equality takes the service ids as an ordered list: the same two ids swapped make the
    // profiles unequal, as do a new name or order.
    EnvironmentProfile reordered = *profile;
    reordered.serviceIds = {QUuid(kIdA), QUuid(kIdB)};
    QVERIFY(!(reordered == *profile));
    EnvironmentProfile renamed = *profile;
    renamed.name = QStringLiteral("Front");
    QVERIFY(!(renamed == *profile));
    EnvironmentProfile moved = *profile;
    moved.order = 3;
    QVERIFY(!(moved == *profile));

    // An empty service list decodes and is written back as an empty array rather than left out.
    // The has-value test in the QVERIFY returns before the dereference below.
    const std::optional<EnvironmentProfile> empty = EnvironmentProfile::fromJson(patched(profileRecord(), QStringLiteral("serviceIds"), "[]"));
    QVERIFY(empty && empty->serviceIds.isEmpty());
    QCOMPARE(empty->toJson().value(QStringLiteral("serviceIds")), QJsonValue(QJsonArray()));
}

void TestProfilesAndCommands::decodeCommand_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value"); // JSON text; empty removes the key
    QTest::addColumn<bool>("decodes");

    QTest::newRow("complete") << QString() << QByteArray() << true;
    // id, name and command are required; missing or null fails.
    for (const char *key : {"id", "name", "command"}) {
        QTest::addRow("%s missing", key) << QString::fromLatin1(key) << QByteArray() << false;
        QTest::addRow("%s null", key) << QString::fromLatin1(key) << QByteArray("null") << false;
    }
    // The five optional keys decode when missing or null and take the defaults that
    // commandDefaults checks.
    for (const char *key : {"description", "tags", "source", "order", "serviceIds"}) {
        QTest::addRow("%s missing", key) << QString::fromLatin1(key) << QByteArray() << true;
        QTest::addRow("%s null", key) << QString::fromLatin1(key) << QByteArray("null") << true;
    }
    // A present value of the wrong form fails instead of taking the default.
    QTest::newRow("description number") << "description" << QByteArray("3") << false;
    QTest::newRow("tags as text") << "tags" << QByteArray("'ops'") << false;
    QTest::newRow("tag number") << "tags" << QByteArray("['ops', 1]") << false;
    QTest::newRow("tags object") << "tags" << QByteArray("{}") << false;
    // source takes only the exact names; a different case, an unknown name, an empty string or a
    // number fails.
    QTest::newRow("source sshConfig") << "source" << QByteArray("'sshConfig'") << true;
    QTest::newRow("source custom") << "source" << QByteArray("'custom'") << true;
    QTest::newRow("source unknown") << "source" << QByteArray("'bashrc'") << false;
    QTest::newRow("source capitalised") << "source" << QByteArray("'Custom'") << false;
    QTest::newRow("source empty") << "source" << QByteArray("''") << false;
    QTest::newRow("source number") << "source" << QByteArray("2") << false;
    // order follows the profile rule: 7.0 decodes, while 7.5, text and false fail. -1e19 fails
    // because it is below the qint64 minimum.
    QTest::newRow("order 7.0") << "order" << QByteArray("7.0") << true;
    QTest::newRow("order 7.5") << "order" << QByteArray("7.5") << false;
    QTest::newRow("order as text") << "order" << QByteArray("'7'") << false;
    QTest::newRow("order false") << "order" << QByteArray("false") << false;
    QTest::newRow("order -1e19") << "order" << QByteArray("-1e19") << false;
    // Ids accept lower case, but a malformed or short id fails, as does a single string in place
    // of the serviceIds array.
    QTest::newRow("serviceIds empty") << "serviceIds" << QByteArray("[]") << true;
    QTest::newRow("serviceIds lower case") << "serviceIds" << QByteArray("['aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee']") << true;
    QTest::newRow("serviceIds bad id") << "serviceIds" << QByteArray("['web']") << false;
    QTest::newRow("serviceIds as text") << "serviceIds" << QByteArray("'" + kIdA.toLatin1() + "'") << false;
    QTest::newRow("id lower case") << "id" << QByteArray("'aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee'") << true;
    QTest::newRow("id malformed") << "id" << QByteArray("'aaaaaaaa-bbbb-cccc-dddd'") << false;
    QTest::newRow("command number") << "command" << QByteArray("1") << false;
    QTest::newRow("unknown key") << "shell" << QByteArray("'zsh'") << true;
}

void TestProfilesAndCommands::decodeCommand()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(bool, decodes);

    QString error;
    const std::optional<Command> command =
        Command::fromJson(key.isEmpty() ? fullCommand() : patched(fullCommand(), key, value), &error);
    QCOMPARE(command.has_value(), decodes);
    if (!decodes)
        QVERIFY2(error.startsWith(key), qPrintable(error));
}

void TestProfilesAndCommands::commandDefaults()
{
    const std::optional<Command> command = Command::fromJson(minimalCommand());
    QVERIFY(command);
    QCOMPARE(command->id, QUuid(kIdB));
    QCOMPARE(command->name, QStringLiteral("Deploy"));
    QCOMPARE(command->command, QStringLiteral("make deploy"));
    QVERIFY(!command->description);
    QCOMPARE(command->tags, QStringList());
    QCOMPARE(command->source, CommandSource::custom);
    QCOMPARE(command->order, qint64(0));
    QCOMPARE(command->serviceIds, QList<QUuid>());

    // The defaults are written out; the absent description is not.
    const QJsonObject written = command->toJson();
    // Three required keys plus the four defaulted ones make seven.
    QCOMPARE(keysOf(written), (QSet<QString>{"id", "name", "command", "tags", "source", "order", "serviceIds"}));
    QCOMPARE(written.value(QStringLiteral("tags")), QJsonValue(QJsonArray()));
    QCOMPARE(written.value(QStringLiteral("source")), QJsonValue(QStringLiteral("custom")));
    QCOMPARE(written.value(QStringLiteral("order")), QJsonValue(0));
    QCOMPARE(written.value(QStringLiteral("serviceIds")), QJsonValue(QJsonArray()));

    // Explicit nulls read like missing keys.
    QJsonObject nulls = minimalCommand();
    for (const char *key : {"description", "tags", "source", "order", "serviceIds"})
        nulls.insert(QString::fromLatin1(key), QJsonValue::Null);
    const std::optional<Command> fromNulls = Command::fromJson(nulls);
    QVERIFY(fromNulls);
    // Explicit nulls give a command equal to the one from missing keys, and it writes the same
    // seven keys, so a null is never kept as null.
    QVERIFY(*fromNulls == *command);
    QCOMPARE(fromNulls->toJson(), written);
}

void TestProfilesAndCommands::commandRoundTripAndEquality()
{
    // fullCommand with lower-case ids in id and serviceIds and an unknown "shell" key; the toJson
    // comparison below shows the ids written upper case and the unknown key dropped.
    QJsonObject input = fullCommand();
    input.insert(QStringLiteral("id"), kIdB.toLower());
    input.insert(QStringLiteral("serviceIds"), QJsonArray{kIdA.toLower()});
    input.insert(QStringLiteral("shell"), QStringLiteral("zsh"));
    const std::optional<Command> command = Command::fromJson(input);
    QVERIFY(command);
    QCOMPARE(command->description, std::optional<QString>(QStringLiteral("Ships it")));
    QCOMPARE(command->tags, (QStringList{"ops", "prod"}));
    QCOMPARE(command->source, CommandSource::zshrc);
    QCOMPARE(command->order, qint64(7));
    QCOMPARE(command->serviceIds, QList<QUuid>{QUuid(kIdA)});
    QCOMPARE(command->toJson(), fullCommand());
    QVERIFY(*Command::fromJson(command->toJson()) == *command);

    // Tags compare in order, so ops, prod reversed is a different command.
    Command reTagged = *command;
    reTagged.tags = QStringList{QStringLiteral("prod"), QStringLiteral("ops")};
    QVERIFY(!(reTagged == *command));
    Command undescribed = *command;
    undescribed.description.reset();
    QVERIFY(!(undescribed == *command));
    // An empty description is a value, so it differs from an absent one: equality tells a set
    // optional from an unset one.
    Command emptyDescription = *command;
    emptyDescription.description = QString();
    QVERIFY(!(emptyDescription == undescribed));
    // Adding one service id or changing the source also breaks equality.
    Command linked = *command;
    linked.serviceIds.append(QUuid(kIdB));
    QVERIFY(!(linked == *command));
    Command custom = *command;
    custom.source = CommandSource::custom;
    QVERIFY(!(custom == *command));
}

// The names must come from allCases in the order zshrc, sshConfig, custom, and each must parse
// back to its case. Parsing is case-sensitive, so "sshconfig" fails, and an empty string fails
// too.
void TestProfilesAndCommands::commandSourceStrings()
{
    QStringList names;
    for (CommandSource source : allCases<CommandSource>()) {
        names.append(toString(source));
        QCOMPARE(fromString<CommandSource>(toString(source)), source);
    }
    QCOMPARE(names, (QStringList{"zshrc", "sshConfig", "custom"}));
    QVERIFY(!fromString<CommandSource>(QStringLiteral("sshconfig")));
    QVERIFY(!fromString<CommandSource>(QString()));
}

ZORLA_TEST(TestProfilesAndCommands)
#include "tst_ProfilesAndCommands.moc"
