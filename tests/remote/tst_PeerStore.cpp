/*
 * Tests PeerStore, which keeps remembered and pinned peers in remote-peers.json in the config
 * directory and merges discovered peers into them. Each test builds a TestEnvironment, so
 * PeerStore::defaultFilePath points into a temporary config directory. The test then writes or
 * reads that file directly and checks the store's tables, the file's bytes and the log lines. The
 * tests fix when the store writes: on remembering a connection, on pinning and on a report about a
 * favourite, but not on loading or on reports of other peers. They also cover unreadable files, id
 * collisions, sorting and failed saves.
 */
#include "common/FdCapture.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "remote/PeerDiscovery.h"
#include "remote/PeerStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

namespace {

// Fixed version-4 ids that differ only in their first group, so order and identity are easy to
// read.
const QUuid idA = QUuid(QStringLiteral("{0000000A-0000-4000-8000-000000000000}"));
const QUuid idB = QUuid(QStringLiteral("{0000000B-0000-4000-8000-000000000000}"));
const QUuid idC = QUuid(QStringLiteral("{0000000C-0000-4000-8000-000000000000}"));

// Builds a peer with host name name.local, port 5900, a fixed last-seen time and an optional
// username.
RemotePeer peer(const QUuid &id, const QString &name, std::optional<QString> user = {})
{
    return {id, name, name + QStringLiteral(".local"), 5900, QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC), user};
}

QString peersPath(const TestEnvironment &env)
{
    // The path that the store's default file path is expected to resolve to inside the test
    // environment.
    return env.configDirectory() + QStringLiteral("/remote-peers.json");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates the parent directory first; a failed open fails the test but returns from this
    // helper only.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing file reads as empty bytes, which readJson turns into an empty object.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

QStringList names(const QList<RemotePeer> &peers)
{
    QStringList list;
    for (const RemotePeer &p : peers)
        list.append(p.name);
    return list;
}

} // namespace

class TestPeerStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsWhatTheFileHolds_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("expectedNames");
        QTest::addColumn<int>("expectedPins");
        // favs uses upper-case ids; pins lists B twice, in two cases, plus C, which has no
        // favourite.
        const QByteArray favs = R"("favorites":[{"id":"0000000A-0000-4000-8000-000000000000","name":"alpha"},)"
                                R"({"id":"0000000B-0000-4000-8000-000000000000","name":"Beta"}])";
        const QByteArray pins = R"("pinnedIds":["0000000b-0000-4000-8000-000000000000","0000000B-0000-4000-8000-000000000000","0000000C-0000-4000-8000-000000000000"])";
        // Older, current and newer versions all load the same way; the three pins count as two
        // because both spellings of B are one id.
        QTest::newRow("version 1") << "{\"version\":1," + favs + "," + pins + "}" << QStringList{"alpha", "Beta"} << 2;
        QTest::newRow("version 3") << "{\"version\":3," + favs + "," + pins + "}" << QStringList{"alpha", "Beta"} << 2;
        QTest::newRow("version 99") << "{\"version\":99," + favs + "," + pins + "}" << QStringList{"alpha", "Beta"} << 2;
        QTest::newRow("no pins") << "{\"version\":3," + favs + "}" << QStringList{"alpha", "Beta"} << 0;
        // A null pinnedIds reads as no pins rather than as a bad file.
        QTest::newRow("null pins") << "{\"version\":3," + favs + ",\"pinnedIds\":null}" << QStringList{"alpha", "Beta"} << 0;
        QTest::newRow("same id twice: the later wins")
            << QByteArray(R"({"version":3,"favorites":[{"id":"0000000A-0000-4000-8000-000000000000","name":"first"},)"
                          R"({"id":"0000000A-0000-4000-8000-000000000000","name":"second"}]})")
            << QStringList{"second"} << 0;
    }
    void loadsWhatTheFileHolds()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, expectedNames);
        QFETCH(int, expectedPins);
        TestEnvironment env;
        writeFile(peersPath(env), file);
        PeerStore store(PeerStore::defaultFilePath());
        QCOMPARE(names(store.peers()), expectedNames);
        QCOMPARE(store.pinnedIds().size(), expectedPins);
        QCOMPARE(readFile(peersPath(env)), file); // loading never writes
    }

    void undecodableFileIsSetAsideAndNothingOfItUsed_data()
    {
        QTest::addColumn<QByteArray>("file");
        // Each row breaks one rule: the version must be a number, favorites must exist, every peer
        // id and every pin must parse, the text must be JSON, and the top level must be an object.
        QTest::newRow("version as text") << QByteArray(R"({"version":"3","favorites":[{"id":"0000000A-0000-4000-8000-000000000000","name":"a"}],"pinnedIds":[]})");
        QTest::newRow("no favorites") << QByteArray(R"({"version":3,"pinnedIds":["0000000A-0000-4000-8000-000000000000"]})");
        QTest::newRow("one bad peer") << QByteArray(R"({"version":3,"favorites":[{"id":"0000000A-0000-4000-8000-000000000000","name":"a"},{"id":"x","name":"b"}]})");
        QTest::newRow("bad pin") << QByteArray(R"({"version":3,"favorites":[],"pinnedIds":["nope"]})");
        QTest::newRow("not JSON") << QByteArray("{\"version\":3,");
        QTest::newRow("array") << QByteArray("[]");
    }
    void undecodableFileIsSetAsideAndNothingOfItUsed()
    {
        QFETCH(QByteArray, file);
        TestEnvironment env;
        writeFile(peersPath(env), file);
        FdCapture capture(STDERR_FILENO);
        PeerStore store(PeerStore::defaultFilePath());
        const QString log = capture.text();
        QVERIFY(store.peers().isEmpty());
        QVERIFY(store.pinnedIds().isEmpty());
        // The bad file is moved out of the way, not left in place to be overwritten.
        QVERIFY(!QFile::exists(peersPath(env)));
        // The suffix after "unreadable-" is matched by a wildcard because the store chooses it.
        const QStringList aside = QDir(env.configDirectory()).entryList({QStringLiteral("remote-peers.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(env.configDirectory() + QLatin1Char('/') + aside.first()), file);
        QVERIFY2(log.contains(QStringLiteral("[PeerStore] ⚠️ Set aside unreadable file file=remote-peers.json renamedTo=") + aside.first()),
                 qPrintable(log));

        // The next save writes a fresh file beside the kept one.
        store.pin(peer(idA, QStringLiteral("a")));
        // The fresh file holds just the one favourite that was pinned.
        QCOMPARE(readJson(peersPath(env)).value(QStringLiteral("favorites")).toArray().size(), 1);
        QCOMPARE(readFile(env.configDirectory() + QLatin1Char('/') + aside.first()), file);
    }

    void writesCompactPrivateFileOfTheRightShape()
    {
        TestEnvironment env;
        PeerStore store(PeerStore::defaultFilePath());
        QVERIFY(!QFile::exists(peersPath(env))); // a missing file is not written at start
        // rememberConnection and pin both add favourites; only pin adds to pinnedIds.
        store.rememberConnection(peer(idA, QStringLiteral("Office")), QStringLiteral("ana"));
        store.pin(peer(idB, QStringLiteral("Lab")));
        const QByteArray bytes = readFile(peersPath(env));
        QVERIFY(!bytes.contains('\n'));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(peersPath(env)).constData(), &st), 0);
        // The permissions must be owner read and write only.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        const QJsonObject o = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(o.value(QStringLiteral("version")).toInt(), 3);
        // Pinned ids are written in upper case without braces.
        QCOMPARE(o.value(QStringLiteral("pinnedIds")).toArray(), QJsonArray{QStringLiteral("0000000B-0000-4000-8000-000000000000")});
        QCOMPARE(o.value(QStringLiteral("favorites")).toArray().size(), 2);

        // A second store loading the same file must rebuild both tables, including the username
        // remembered for A.
        PeerStore reloaded(PeerStore::defaultFilePath());
        QCOMPARE(reloaded.peers(), store.peers());
        QCOMPARE(reloaded.pinnedIds(), store.pinnedIds());
        QCOMPARE(reloaded.peer(idA)->lastUsername, std::optional<QString>(QStringLiteral("ana")));
    }

    void mergesDiscoveredIntoFavourites()
    {
        TestEnvironment env;
        PeerStore store(PeerStore::defaultFilePath());
        // A is a remembered favourite with username ana; B is pinned under "Kept name".
        store.rememberConnection(peer(idA, QStringLiteral("Studio")), QStringLiteral("ana"));
        store.pin(peer(idB, QStringLiteral("Kept name")));
        RemotePeer discoveredA = peer(idA, QStringLiteral("Studio"));
        discoveredA.hostname = QStringLiteral("Studio-2.local");
        discoveredA.port = 5901;
        RemotePeer discoveredB = peer(idB, QStringLiteral("Other name"), QStringLiteral("bob"));
        discoveredB.port = 5902;
        // A's report keeps A's name and username but brings a new host name and port. B's report
        // has another name, so B is neither updated nor stored as discovered.
        store.apply(discoveredA);
        store.apply(discoveredB);
        const RemotePeer a = *std::find_if(store.peers().cbegin(), store.peers().cend(), [](const RemotePeer &p) { return p.id == idA; });
        QCOMPARE(a.name, QStringLiteral("Studio"));
        QCOMPARE(a.port, std::optional<quint16>(5901));
        QCOMPARE(a.lastUsername, std::optional<QString>(QStringLiteral("ana")));
        QVERIFY(a.lastSeenAt && a.lastSeenAt->secsTo(QDateTime::currentDateTimeUtc()) < 60); // apply stamps now
        // peer(id:) gives the raw discovered entry.
        QCOMPARE(store.peer(idA)->hostname, std::optional<QString>(QStringLiteral("Studio-2.local")));
        // Another name with the favourite's id is not that peer.
        const RemotePeer b = *std::find_if(store.peers().cbegin(), store.peers().cend(), [](const RemotePeer &p) { return p.id == idB; });
        QCOMPARE(b.name, QStringLiteral("Kept name"));
        QCOMPARE(b.port, std::optional<quint16>(5900));
        QCOMPARE(store.peer(idB)->name, QStringLiteral("Kept name"));

        // A peer with no favourite is listed while it is discovered and dropped by
        // clearDiscovered.
        store.apply(peer(idC, QStringLiteral("Passer-by")));
        QCOMPARE(store.peers().size(), 3);
        store.clearDiscovered();
        QCOMPARE(names(store.peers()), (QStringList{QStringLiteral("Kept name"), QStringLiteral("Studio")}));
        // A favourite keeps the address the last report wrote into it.
        QCOMPARE(store.peer(idA)->port, std::optional<quint16>(5901));
    }

    void aNameThatFoldsToARememberedIdMovesNothing_data()
    {
        QTest::addColumn<QString>("advertised");
        // The fold XORs the bytes into 16: two equal blocks of 16 cancel out.
        QTest::newRow("padded with two equal blocks") << QStringLiteral("Office") + QStringLiteral("A").repeated(32);
        // Neither this row nor the next folds to Office's id by itself; the test forces the id
        // onto them below.
        QTest::newRow("other case") << QStringLiteral("office");
        QTest::newRow("trailing blank") << QStringLiteral("Office ");
    }
    void aNameThatFoldsToARememberedIdMovesNothing()
    {
        QFETCH(QString, advertised);
        TestEnvironment env;
        const QUuid id = PeerDiscovery::deviceId(QStringLiteral("Office"));
        PeerStore store(PeerStore::defaultFilePath());
        RemotePeer office = PeerDiscovery::peerFor(QStringLiteral("Office"));
        office.hostname = QStringLiteral("192.0.2.4");
        store.rememberConnection(office, QStringLiteral("ana"));
        const QByteArray before = readFile(peersPath(env));

        RemotePeer impostor = PeerDiscovery::peerFor(advertised);
        // Only the padded row, 38 characters long, is checked to fold to Office's id on its own.
        if (advertised.size() > 30)
            QCOMPARE(impostor.id, id);
        impostor.id = id;
        impostor.hostname = QStringLiteral("192.0.2.66");
        // A report with the favourite's id but a different name is ignored, so the file, the list
        // and peer(id) all keep 192.0.2.4.
        store.apply(impostor);
        QCOMPARE(readFile(peersPath(env)), before);
        QCOMPARE(store.peers().size(), 1);
        QCOMPARE(store.peers().first().hostname, std::optional<QString>(QStringLiteral("192.0.2.4")));
        QCOMPARE(store.peer(id)->hostname, std::optional<QString>(QStringLiteral("192.0.2.4")));
        store.removeDiscovered(id);
        // Removing the discovered entry leaves the favourite: a fresh store read from the file
        // still has the old address.
        QCOMPARE(PeerStore(peersPath(env)).peer(id)->hostname, std::optional<QString>(QStringLiteral("192.0.2.4")));
    }

    void savesOnlyOnItsOccasions()
    {
        TestEnvironment env;
        PeerStore store(PeerStore::defaultFilePath());
        store.apply(peer(idC, QStringLiteral("Passer-by")));
        store.removeDiscovered(idC);
        store.clearDiscovered();
        QVERIFY(!QFile::exists(peersPath(env))); // reports of other peers never write
        store.rememberConnection(peer(idA, QStringLiteral("Office")), QStringLiteral("ana"));
        // The file is deleted after that write, so any later write shows up as the file
        // reappearing.
        QFile::remove(peersPath(env));
        // A report of a peer that is not a favourite must not bring the file back.
        store.apply(peer(idC, QStringLiteral("Passer-by")));
        QVERIFY(!QFile::exists(peersPath(env)));
        RemotePeer moved = peer(idA, QStringLiteral("Office"));
        moved.hostname = QStringLiteral("office-2.local");
        store.apply(moved); // a favourite's report rewrites the file
        QVERIFY(QFile::exists(peersPath(env)));
        QCOMPARE(PeerStore(peersPath(env)).peer(idA)->hostname, std::optional<QString>(QStringLiteral("office-2.local")));
    }

    void pinningAndUnpinning()
    {
        TestEnvironment env;
        PeerStore store(PeerStore::defaultFilePath());
        // Expected three times, for pin, unpin and pin again; remembering a connection does not
        // count.
        QSignalSpy pinsChanged(&store, &PeerStore::pinnedIdsChanged);
        store.rememberConnection(peer(idA, QStringLiteral("Office")), QStringLiteral("ana"));
        QFile::remove(peersPath(env));
        store.pin(peer(idA, QStringLiteral("Renamed")));
        QVERIFY(QFile::exists(peersPath(env))); // written, but the favourite is not refreshed
        QCOMPARE(store.peer(idA)->name, QStringLiteral("Office"));
        // Unpinning removes only the pin; the peer stays as a favourite.
        store.unpin(idA);
        QCOMPARE(store.peers().size(), 1);
        QVERIFY(store.pinnedPeers().isEmpty());
        store.pin(peer(idA, QStringLiteral("Office")));
        // Pinning again does not duplicate the favourite in the file.
        QCOMPARE(readJson(peersPath(env)).value(QStringLiteral("favorites")).toArray().size(), 1);
        QCOMPARE(pinsChanged.size(), 3);
        // A pinned id without a record is kept but not shown.
        writeFile(peersPath(env), R"({"version":3,"favorites":[{"id":"0000000A-0000-4000-8000-000000000000","name":"a"}],)"
                                  R"("pinnedIds":["0000000A-0000-4000-8000-000000000000","0000000C-0000-4000-8000-000000000000"]})");
        PeerStore other(PeerStore::defaultFilePath());
        QCOMPARE(other.pinnedIds().size(), 2);
        QCOMPARE(names(other.pinnedPeers()), QStringList{QStringLiteral("a")});
    }

    void sortedByNameWithoutRegardToCase()
    {
        TestEnvironment env;
        PeerStore store(PeerStore::defaultFilePath());
        QSignalSpy changed(&store, &PeerStore::peersChanged);
        // Applied out of order. "Alpha" and "alpha" are equal when case is ignored, so the one
        // with the lower id (1 rather than 9) comes first.
        store.apply(peer(QUuid(QStringLiteral("{00000003-0000-4000-8000-000000000000}")), QStringLiteral("gamma")));
        store.apply(peer(QUuid(QStringLiteral("{00000002-0000-4000-8000-000000000000}")), QStringLiteral("Beta")));
        store.apply(peer(QUuid(QStringLiteral("{00000009-0000-4000-8000-000000000000}")), QStringLiteral("alpha")));
        store.apply(peer(QUuid(QStringLiteral("{00000001-0000-4000-8000-000000000000}")), QStringLiteral("Alpha")));
        QCOMPARE(names(store.peers()), (QStringList{"Alpha", "alpha", "Beta", "gamma"})); // equal names by id
        // peersChanged is emitted once for each apply.
        QCOMPARE(changed.size(), 4);
        store.rebuild();
        QCOMPARE(changed.size(), 5); // published on every rebuild
    }

    void failedSaveIsLoggedAndKeepsTheTables()
    {
        TestEnvironment env;
        // A regular file stands where a directory is needed, so the store's parent directory
        // cannot be created.
        const QString blocked = env.path("blocked") + QStringLiteral("/file");
        writeFile(blocked, "x");
        PeerStore store(blocked + QStringLiteral("/remote-peers.json"));
        FdCapture capture(STDERR_FILENO);
        store.pin(peer(idA, QStringLiteral("Office")));
        const QString log = capture.text();
        QVERIFY2(log.contains(QStringLiteral("[PeerStore] ⚠️ save failed: ")), qPrintable(log));
        // The pin stays in memory even though saving failed.
        QCOMPARE(store.pinnedPeers().size(), 1);
    }
};

ZORLA_TEST(TestPeerStore)
#include "tst_PeerStore.moc"
