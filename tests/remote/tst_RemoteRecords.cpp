/*
 * Tests the JSON form and equality of the remote records: peers, session states and session
 * snapshots. Peer decoding is checked for required keys, value types and ranges, tolerance of
 * extra keys and nulls, upper-case ids, and round trips through `toJson` and `fromJson`. State
 * tests pin each state's label text and which fields take part in equality. The snapshot test
 * checks that unset optional fields are left out of the JSON and that both forms read back equal.
 */
#include "common/TestMain.h"
#include "remote/RemotePeer.h"
#include "remote/RemoteSessionSnapshot.h"
#include "remote/RemoteSessionState.h"

#include <QJsonDocument>
#include <QTest>

namespace {

QJsonObject object(const char *json)
{
    // Text that isn't a JSON object parses to an empty object here, which the decoders then treat
    // like any other input.
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A peer with all six keys set, including a fractional timestamp, is written back byte for byte by
// `peerRoundTrip`.
const char *const fullPeer = R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"Office","hostname":"Office.local",)"
                             R"("port":5900,"lastSeenAt":757382400.25,"lastUsername":"ana"})";

} // namespace

class TestRemoteRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void peerWithoutOptionalsHasTwoKeys()
    {
        // Only the id and name are set, so `toJson` must write exactly those two keys, and
        // decoding them must give back an equal peer.
        const RemotePeer peer{QUuid::createUuid(), QStringLiteral("Office"), {}, {}, {}, {}};
        const QJsonObject o = peer.toJson();
        QCOMPARE(o.keys(), (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
        QCOMPARE(RemotePeer::fromJson(o), peer);
    }

    void peerRoundTripAndValueForms()
    {
        const auto peer = RemotePeer::fromJson(object(fullPeer));
        QVERIFY(peer);
        QCOMPARE(peer->port, std::optional<quint16>(5900));
        // 757382400 s after 2001-01-01 is 2025-01-01T00:00:00Z.
        QCOMPARE(peer->lastSeenAt->toUTC(), QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0, 250), Qt::UTC));
        const QJsonObject written = peer->toJson();
        // Writing the decoded peer gives exactly the object it was read from, so the upper-case
        // id, the port and the fractional seconds all survive.
        QCOMPARE(written, object(fullPeer));
        QCOMPARE(RemotePeer::fromJson(written), peer);
    }

    void peerDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // Ports must be whole JSON numbers from 0 to 65535: 65536, -1, 5900.5 and the string
        // "5900" all fail. The id must parse as a UUID, the name is required, and `lastSeenAt`
        // must be a number. An unknown key or a null optional still decodes.
        QTest::newRow("port 0") << QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"a","port":0})") << true;
        QTest::newRow("port 65535") << QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"a","port":65535})") << true;
        QTest::newRow("port 65536") << QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"a","port":65536})") << false;
        QTest::newRow("port -1") << QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"a","port":-1})") << false;
        QTest::newRow("port 5900.5") << QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"a","port":5900.5})") << false;
        QTest::newRow("port as text") << QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"a","port":"5900"})") << false;
        QTest::newRow("no name") << QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-000000000001"})") << false;
        QTest::newRow("id no UUID") << QByteArray(R"({"id":"office","name":"a"})") << false;
        QTest::newRow("lastSeenAt as text") << QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"a","lastSeenAt":"today"})") << false;
        QTest::newRow("extra key") << QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"a","colour":"red"})") << true;
        QTest::newRow("nulls") << QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"a","hostname":null,"port":null,"lastSeenAt":null,"lastUsername":null})") << true;
    }
    void peerDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const auto peer = RemotePeer::fromJson(object(json.constData()));
        QCOMPARE(bool(peer), decodes);
        // The "hostname" check covers the nulls row, where the key was present as null, and it
        // also holds for the other decoding rows, which have no hostname.
        if (peer) // extra keys are dropped, nulls read as absent
            QVERIFY(!peer->toJson().contains(QStringLiteral("colour")) && !peer->toJson().contains(QStringLiteral("hostname")));
    }

    void nullReadsAsAbsentAndIdIsWrittenUpperCase()
    {
        const auto withNull = RemotePeer::fromJson(object(R"({"id":"0a1b2c3d-0000-4000-8000-00000000abcd","name":"a","hostname":null})"));
        const auto without = RemotePeer::fromJson(object(R"({"id":"0A1B2C3D-0000-4000-8000-00000000ABCD","name":"a"})"));
        QVERIFY(withNull && without);
        // A lower-case id and a null hostname decode equal to the upper-case id without the key,
        // and the id is always written in upper case.
        QCOMPARE(*withNull, *without);
        QCOMPARE(withNull->toJson().value(QStringLiteral("id")).toString(), QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD"));
    }

    void peersDifferingOnlyInLastSeenAreUnequal()
    {
        RemotePeer a{QUuid::createUuid(), QStringLiteral("a"), QStringLiteral("a.local"), 5900, QDateTime::currentDateTimeUtc(), {}};
        RemotePeer b = a;
        QCOMPARE(a, b);
        // Equality includes `lastSeenAt`, so a one-second difference alone makes two peers
        // unequal.
        b.lastSeenAt = a.lastSeenAt->addSecs(1);
        QVERIFY(!(a == b));
    }

    void stateLabelsAndEquality()
    {
        using S = RemoteSessionState;
        // A state that carries text is labelled "name (text)", even when the text is empty ("error
        // ()"). `connected` leaves its size out of the label, yet compares it: 1920x1080 differs
        // from 1920x1200. The same text under two different states is also unequal.
        QCOMPARE(S::disconnected(QStringLiteral("session ended")).label(), QStringLiteral("disconnected (session ended)"));
        QCOMPARE(S::error(QString()).label(), QStringLiteral("error ()"));
        QCOMPARE(S::error(QStringLiteral("Authentication failed (3)")).label(), QStringLiteral("error (Authentication failed (3))"));
        QCOMPARE(S::connected(1920, 1080).label(), QStringLiteral("connected"));
        QCOMPARE(S().label(), QStringLiteral("idle"));
        QCOMPARE(S::connecting().label(), QStringLiteral("connecting"));
        QCOMPARE(S::authenticating().label(), QStringLiteral("authenticating"));
        QVERIFY(!(S::connected(1920, 1080) == S::connected(1920, 1200)));
        QVERIFY(S::connected(1920, 1080) == S::connected(1920, 1080));
        QVERIFY(!(S::error(QStringLiteral("x")) == S::disconnected(QStringLiteral("x"))));
    }

    void snapshotLeavesAbsentOptionalsOut()
    {
        RemoteSessionSnapshot s;
        s.peerId = QUuid::createUuid();
        s.peerName = QStringLiteral("Office");
        s.hostname = QStringLiteral("192.0.2.4");
        s.port = 5900;
        s.stateLabel = RemoteSessionState::connecting().label();
        // The start time has a millisecond part (123), so the round trip shows milliseconds are
        // kept.
        s.startedAt = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
        QJsonObject o = s.toJson();
        // Width, height and username are unset and must be absent rather than written as null or
        // zero. They appear once set, and both forms read back equal to the snapshot.
        QVERIFY(!o.contains(QStringLiteral("width")) && !o.contains(QStringLiteral("height")) && !o.contains(QStringLiteral("username")));
        QCOMPARE(RemoteSessionSnapshot::fromJson(o), s);
        s.width = 1920;
        s.height = 1080;
        s.username = QStringLiteral("ana");
        o = s.toJson();
        QCOMPARE(o.value(QStringLiteral("width")).toInt(), 1920);
        QCOMPARE(RemoteSessionSnapshot::fromJson(o), s);
    }
};

ZORLA_TEST(TestRemoteRecords)
#include "tst_RemoteRecords.moc"
