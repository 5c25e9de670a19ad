/*
 * Tests VNCCredentialStore against a private keyring by checking what each save, read, lookup and
 * delete leaves in the secret store, searched directly through SecretStore with a matching schema.
 * Items carry a peerId attribute holding the upper-case, brace-less uuid, an account attribute
 * joining that id and the user with a colon, and the peer name. storeRaw plants items directly,
 * which lets tests set up cases the store itself does not create. cleanup clears both the upper-
 * and lower-case id forms of all three peers after each test, because the keyring lasts for the
 * whole run.
 */
#include "common/FdCapture.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/SecretStore.h"
#include "remote/TestKeyring.h"
#include "remote/VNCCredentialStore.h"

#include <QTest>

#include <memory>

namespace {

using Login = VNCCredentialStore::Login;

const QUuid office = QUuid(QStringLiteral("{6F666669-6365-4000-8000-000000000000}"));
const QUuid lab = QUuid(QStringLiteral("{6C616200-0000-4000-8000-000000000000}"));
// Two machines whose names fold to one id.
const QUuid studio = QUuid(QStringLiteral("{53747564-696F-4100-8000-000000000000}"));

// itemsOf, storeRaw and cleanup search and write with this schema, so its attribute names must be
// the ones the store writes.
const SecretStore::Schema schema{QStringLiteral("com.zorlaquib.ZorlaDaziv.VNC"),
                                 {QStringLiteral("service"), QStringLiteral("account"), QStringLiteral("peerId"),
                                  QStringLiteral("peerName")}};

QString idText(const QUuid &id)
{
    // Formats the uuid without braces and upper-cased, for example {abcd...} becomes ABCD...; this
    // is the form the peerId attribute is expected to hold.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Items of the service as the Secret Service holds them.
QList<SecretStore::Item> itemsOf(const QUuid &id, Qt::CaseSensitivity idCase = Qt::CaseSensitive)
{
    // Case-insensitive here means searching for the lower-cased id text, which finds only items
    // planted with that exact form.
    const QString text = idCase == Qt::CaseSensitive ? idText(id) : idText(id).toLower();
    // A failed search counts as no items.
    return SecretStore::search(schema, {{QStringLiteral("peerId"), text}}, nullptr).value_or(QList<SecretStore::Item>());
}

void storeRaw(const QUuid &id, const QString &idTextUsed, const QString &name, const QString &user, const QByteArray &secret)
{
    // The id text comes from the caller, so a test can plant items under a lower-cased id; the
    // account is built as that text, a colon and the user.
    Q_UNUSED(id)
    QVERIFY(SecretStore::store(schema,
                               {{QStringLiteral("service"), schema.name}, {QStringLiteral("account"), idTextUsed + QLatin1Char(':') + user},
                                {QStringLiteral("peerId"), idTextUsed}, {QStringLiteral("peerName"), name}},
                               QStringLiteral("test"), secret, nullptr));
}

} // namespace

class TestVNCCredentialStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_keyring = std::make_unique<TestKeyring>(m_env->path("bus"));
        if (!m_keyring->why().isEmpty())
            QFAIL(qPrintable(m_keyring->why()));
    }
    void cleanupTestCase()
    {
        m_keyring.reset();
        m_env.reset();
    }
    // Runs after each test, including failed ones, so leftover items cannot leak into the next
    // test.
    void cleanup()
    {
        for (const QUuid &id : {office, lab, studio}) {
            SecretStore::clear(schema, {{QStringLiteral("peerId"), idText(id)}}, nullptr);
            SecretStore::clear(schema, {{QStringLiteral("peerId"), idText(id).toLower()}}, nullptr);
        }
    }

    // Saving twice for the same user must leave one item holding the newer password; another user
    // of the same peer reads nothing.
    void saveReplacesTheItemInPlace()
    {
        QVERIFY(VNCCredentialStore::saveNow(office, QStringLiteral("Office"), QStringLiteral("ana"), QStringLiteral("first")));
        QVERIFY(VNCCredentialStore::saveNow(office, QStringLiteral("Office"), QStringLiteral("ana"), QStringLiteral("second")));
        const auto items = itemsOf(office);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().attributes.value(QStringLiteral("account")), idText(office) + QStringLiteral(":ana"));
        QCOMPARE(items.first().attributes.value(QStringLiteral("service")), QStringLiteral("com.zorlaquib.ZorlaDaziv.VNC"));
        QCOMPARE(items.first().attributes.value(QStringLiteral("peerName")), QStringLiteral("Office"));
        QCOMPARE(VNCCredentialStore::readNow(office, QStringLiteral("Office"), QStringLiteral("ana")), QStringLiteral("second"));
        QCOMPARE(VNCCredentialStore::readNow(office, QStringLiteral("Office"), QStringLiteral("bob")), std::nullopt);
    }

    void userNamesComeBackWhole_data()
    {
        QTest::addColumn<QString>("user");
        QTest::newRow("plain") << QStringLiteral("ana");
        QTest::newRow("colons") << QStringLiteral("domain:ana:x");
        QTest::newRow("empty") << QString();
        QTest::newRow("non-ASCII") << QStringLiteral("zoë 山");
    }
    // The account attribute joins id and user with a colon, so users that contain colons, are
    // empty or are non-ASCII must still come back unchanged.
    void userNamesComeBackWhole()
    {
        QFETCH(QString, user);
        QVERIFY(VNCCredentialStore::saveNow(office, QStringLiteral("Office"), user, QStringLiteral("pä55 wörd")));
        QCOMPARE(VNCCredentialStore::anyStoredAccountNow(office, QStringLiteral("Office")),
                 std::optional(Login{user, QStringLiteral("pä55 wörd")}));
    }

    // A planted secret that the store cannot read back is skipped rather than returned, and lab's
    // login is never offered for office.
    void anyAccountSkipsUnreadablePasswordsAndOtherPeers()
    {
        storeRaw(office, idText(office), QStringLiteral("Office"), QStringLiteral("broken"), QByteArray("\xff\xfe\x80", 3));
        QCOMPARE(VNCCredentialStore::readNow(office, QStringLiteral("Office"), QStringLiteral("broken")), std::nullopt);
        QCOMPARE(VNCCredentialStore::anyStoredAccountNow(office, QStringLiteral("Office")), std::nullopt);
        QVERIFY(VNCCredentialStore::saveNow(office, QStringLiteral("Office"), QStringLiteral("ana"), QStringLiteral("pw")));
        QVERIFY(VNCCredentialStore::saveNow(lab, QStringLiteral("Lab"), QStringLiteral("bob"), QStringLiteral("lab-pw")));
        QCOMPARE(VNCCredentialStore::anyStoredAccountNow(office, QStringLiteral("Office")),
                 std::optional(Login{QStringLiteral("ana"), QStringLiteral("pw")}));
    }

    // Three saved users plus one item planted under the lower-cased id: the case-sensitive search
    // sees 3, and after deleteAll only the lower-case item remains, counted as another peer.
    void deleteAllForgetsOnlyThisPeer()
    {
        for (const char *user : {"ana", "bob", "carl"})
            QVERIFY(VNCCredentialStore::saveNow(office, QStringLiteral("Office"), QString::fromLatin1(user), QStringLiteral("pw")));
        QVERIFY(VNCCredentialStore::saveNow(lab, QStringLiteral("Lab"), QStringLiteral("ana"), QStringLiteral("pw")));
        storeRaw(office, idText(office).toLower(), QStringLiteral("Office"), QStringLiteral("lower"), "pw");
        QCOMPARE(itemsOf(office).size(), 3);
        VNCCredentialStore::deleteAllNow(office, QStringLiteral("Office"));
        QCOMPARE(itemsOf(office).size(), 0);
        QCOMPARE(itemsOf(lab).size(), 1);
        QCOMPARE(itemsOf(office, Qt::CaseInsensitive).size(), 1); // the lower-case id is another peer
        QCOMPARE(VNCCredentialStore::anyStoredAccountNow(office, QStringLiteral("Office")), std::nullopt);
    }

    // The same id under different names keeps separate logins: reading or deleting under one name
    // leaves the other's login untouched.
    void loginsGoOnlyToThePeerOfTheSameName()
    {
        QVERIFY(VNCCredentialStore::saveNow(studio, QStringLiteral("Studio1"), QStringLiteral("ana"), QStringLiteral("one")));
        QCOMPARE(VNCCredentialStore::anyStoredAccountNow(studio, QStringLiteral("StudioA")), std::nullopt);
        QCOMPARE(VNCCredentialStore::readNow(studio, QStringLiteral("StudioA"), QStringLiteral("ana")), std::nullopt);
        QVERIFY(VNCCredentialStore::saveNow(studio, QStringLiteral("StudioA"), QStringLiteral("ana"), QStringLiteral("A")));
        QCOMPARE(VNCCredentialStore::readNow(studio, QStringLiteral("Studio1"), QStringLiteral("ana")), QStringLiteral("one"));
        VNCCredentialStore::deleteAllNow(studio, QStringLiteral("StudioA"));
        QCOMPARE(VNCCredentialStore::anyStoredAccountNow(studio, QStringLiteral("Studio1")),
                 std::optional(Login{QStringLiteral("ana"), QStringLiteral("one")}));
    }

    // The calls return at once, and the answers arrive later on context's thread in call order;
    // the read after the delete therefore sees nothing.
    void callsRunOffTheCallerAndAnswerOnItInOrder()
    {
        VNCCredentialStore store;
        QObject context;
        QStringList answers;
        store.save(office, QStringLiteral("Office"), QStringLiteral("ana"), QStringLiteral("pw1"), &context,
                   [&](bool ok) { answers.append(QStringLiteral("save %1").arg(ok)); });
        store.anyStoredAccount(office, QStringLiteral("Office"), &context, [&](std::optional<Login> login) {
            QCOMPARE(QThread::currentThread(), context.thread());
            answers.append(login ? login->password : QStringLiteral("none"));
        });
        store.deleteAll(office, QStringLiteral("Office"), &context, [&] { answers.append(QStringLiteral("deleted")); });
        store.read(office, QStringLiteral("Office"), QStringLiteral("ana"), &context,
                   [&](std::optional<QString> pw) { answers.append(pw.value_or(QStringLiteral("none"))); });
        QVERIFY(answers.isEmpty()); // nothing answers during the calls
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 4, 20000);
        QCOMPARE(answers, (QStringList{QStringLiteral("save 1"), QStringLiteral("pw1"), QStringLiteral("deleted"), QStringLiteral("none")}));
    }

    // stderr is captured while storing a password of seven ASCII characters and one emoji; the
    // expected pwLen=8 counts that emoji as one character.
    void passwordsNeverReachTheLog()
    {
        FdCapture capture(STDERR_FILENO);
        VNCCredentialStore::saveNow(office, QStringLiteral("Office"), QStringLiteral("ana"), QStringLiteral("s3cret-🔑"));
        VNCCredentialStore::readNow(office, QStringLiteral("Office"), QStringLiteral("ana"));
        VNCCredentialStore::anyStoredAccountNow(office, QStringLiteral("Office"));
        const QString log = capture.text();
        QVERIFY(!log.contains(QStringLiteral("s3cret")));
        QVERIFY2(log.contains(QStringLiteral("[VNCCredentialStore] save: peerId=%1 account=%1:ana pwLen=8").arg(idText(office))), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("[VNCCredentialStore] anyStoredAccount → MATCH user=ana pwLen=8")), qPrintable(log));
    }

    // With the keyring stopped the second save fails, and after a restart the earlier password
    // must still be there.
    void failedSaveKeepsTheOldLogin()
    {
        QVERIFY(VNCCredentialStore::saveNow(office, QStringLiteral("Office"), QStringLiteral("ana"), QStringLiteral("old")));
        // Restart the service with its keyring locked: the save cannot be stored.
        m_keyring->stop();
        QVERIFY(!VNCCredentialStore::saveNow(office, QStringLiteral("Office"), QStringLiteral("ana"), QStringLiteral("new")));
        m_keyring->start();
        QVERIFY(m_keyring->why().isEmpty());
        QCOMPARE(VNCCredentialStore::readNow(office, QStringLiteral("Office"), QStringLiteral("ana")), QStringLiteral("old"));
    }

private:
    // m_env is declared first; cleanupTestCase resets the keyring before the environment it runs
    // in.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestKeyring> m_keyring;
};

ZORLA_TEST(TestVNCCredentialStore)
#include "tst_VNCCredentialStore.moc"
