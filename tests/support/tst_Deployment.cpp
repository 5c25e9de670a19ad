#include "common/RealRoot.h"
#include "common/TestMain.h"
#include "support/Deployment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray rawKey = QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

QJsonObject complete()
{
    return {
        {QStringLiteral("updateFeedURL"), QStringLiteral("https://updates.example.org/feed.xml")},
        {QStringLiteral("updatePublicKey"), QString::fromLatin1(rawKey.toBase64())},
        {QStringLiteral("apiKey"), QStringLiteral("AIzaSyExampleKeyOfFortyCharacters0000000")},
        {QStringLiteral("authBaseURL"), QStringLiteral("https://auth.example.org")},
        {QStringLiteral("tokenBaseURL"), QStringLiteral("http://127.0.0.1:8080")},
        {QStringLiteral("functionsBaseURL"), QStringLiteral("http://[::1]:9/functions")},
        {QStringLiteral("supportEmail"), QStringLiteral("help@example.org")},
        {QStringLiteral("updateMode"), QStringLiteral("package")},
        {QStringLiteral("installCommand"), QJsonArray{QStringLiteral("/usr/bin/pkexec"), QStringLiteral("apt-get"),
                                                      QStringLiteral("install")}},
    };
}

} // namespace

class TestDeployment : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsEveryValue();
    void pathFromTheEnvironment();
    void fileOnlyFromTrustedFolders_data();
    void fileOnlyFromTrustedFolders();
    void acceptsOnlySafeAddresses_data();
    void acceptsOnlySafeAddresses();
    void badValuesAreLeftEmpty_data();
    void badValuesAreLeftEmpty();
    void unreadableFiles_data();
    void unreadableFiles();

private:
    QString write(const QByteArray &bytes);
    QTemporaryDir m_dir;
};

QString TestDeployment::write(const QByteArray &bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("deployment.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestDeployment::readsEveryValue()
{
    QStringList report;
    const Deployment d = Deployment::load(write(QJsonDocument(complete()).toJson()), &report);
    QCOMPARE(d.updateFeedURL, QUrl(QStringLiteral("https://updates.example.org/feed.xml")));
    QCOMPARE(d.updatePublicKey, rawKey);
    QCOMPARE(d.apiKey, QStringLiteral("AIzaSyExampleKeyOfFortyCharacters0000000"));
    QCOMPARE(d.authBaseURL, QUrl(QStringLiteral("https://auth.example.org")));
    QCOMPARE(d.tokenBaseURL, QUrl(QStringLiteral("http://127.0.0.1:8080")));
    QCOMPARE(d.functionsBaseURL, QUrl(QStringLiteral("http://[::1]:9/functions")));
    QCOMPARE(d.supportEmail, QStringLiteral("help@example.org"));
    QCOMPARE(d.updateMode, Deployment::UpdateMode::package);
    QCOMPARE(d.installCommand, (QStringList{QStringLiteral("/usr/bin/pkexec"), QStringLiteral("apt-get"),
                                            QStringLiteral("install")}));
    // One line for the file and one per value; keys only by their start.
    QCOMPARE(report.size(), 10);
    const QString all = report.join(QLatin1Char('\n'));
    QVERIFY(!all.contains(d.apiKey));
    QVERIFY(!all.contains(QString::fromLatin1(rawKey.toBase64())));
    QVERIFY2(all.contains(QStringLiteral("apiKey is present (AIza\u2026)")), qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("AIzaS")), qPrintable(all));
    const QString publicKey = QString::fromLatin1(rawKey.toBase64());
    QVERIFY2(all.contains(QStringLiteral("updatePublicKey is present (") + publicKey.left(4) + QChar(0x2026)),
             qPrintable(all));
    QVERIFY2(!all.contains(publicKey.left(5)), qPrintable(all));
}

void TestDeployment::pathFromTheEnvironment()
{
    QProcessEnvironment environment;
    // Neither file is there: the preferred place is named.
    const QString none = m_dir.filePath(QStringLiteral("none"));
    QCOMPARE(Deployment::find(environment, QStringLiteral("/usr/bin"), none).path, none + QStringLiteral("/deployment.json"));
    QCOMPARE(Deployment::find(environment, QStringLiteral("/usr/bin")).path, QStringLiteral("/etc/zorla-varuv/deployment.json"));
    environment.insert(QStringLiteral("ZORLA_DEPLOYMENT_FILE"), QStringLiteral("/tmp/elsewhere.json"));
    QCOMPARE(Deployment::find(environment, QStringLiteral("/usr/bin")).path, QStringLiteral("/tmp/elsewhere.json"));
}

void TestDeployment::fileOnlyFromTrustedFolders_data()
{
    QTest::addColumn<QString>("system");  // the file in the system folder: "file", "link" or "" for none
    QTest::addColumn<QString>("install"); // the file in <prefix>/share/zorla-varuv: the same, or "file 0777-prefix"
    QTest::addColumn<QString>("chosen");  // "system", "install"
    QTest::addColumn<QString>("refusal"); // part of the reason, empty when read
    QTest::newRow("the system folder first") << "file" << "file" << "system" << "";
    QTest::newRow("the install's folder, as before") << "" << "file" << "install" << "";
    QTest::newRow("a link in the system folder") << "link" << "file" << "system" << "is a symbolic link";
    // A build folder in a folder anyone may write: whatever is beside it is not the packager's.
    QTest::newRow("a prefix others may change") << "" << "file 0777-prefix" << "install"
                                                << "can be changed by other users";
    QTest::newRow("a file others may change") << "" << "file 0666" << "install" << "can be changed by other users";
    QTest::newRow("another user's file") << "" << "file other-owner" << "install" << "belongs to another user";
}

void TestDeployment::fileOnlyFromTrustedFolders()
{
    QFETCH(QString, system);
    QFETCH(QString, install);
    QFETCH(QString, chosen);
    QFETCH(QString, refusal);
    if (install.contains(QLatin1String("other-owner")) && !TestPrivileges::isRealRoot())
        QSKIP("only root can give a file to another user");
    QTemporaryDir root;
    const QString etc = root.filePath(QStringLiteral("etc/zorla-varuv"));
    const QString prefix = root.filePath(QStringLiteral("prefix"));
    const QString data = prefix + QStringLiteral("/share/zorla-varuv");
    QVERIFY(QDir().mkpath(etc) && QDir().mkpath(data) && QDir().mkpath(prefix + QStringLiteral("/bin")));
    const auto place = [&](const QString &how, const QString &folder) {
        const QString path = folder + QStringLiteral("/deployment.json");
        if (how.startsWith(QLatin1String("file"))) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{}");
            file.close();
            QVERIFY(::chmod(QFile::encodeName(path).constData(), how.contains(QLatin1String("0666")) ? 0666 : 0644) == 0);
            if (how.contains(QLatin1String("other-owner")))
                QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        } else if (how == QLatin1String("link")) {
            QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("elsewhere.json")), path));
        }
    };
    place(system, etc);
    place(install, data);
    if (install.contains(QLatin1String("0777-prefix")))
        QVERIFY(::chmod(QFile::encodeName(prefix).constData(), 0777) == 0);
    const Deployment::Source source = Deployment::find(QProcessEnvironment(), prefix + QStringLiteral("/bin"), etc);
    QCOMPARE(source.path, (chosen == QLatin1String("system") ? etc : data) + QStringLiteral("/deployment.json"));
    QVERIFY2(refusal.isEmpty() ? source.refusal.isEmpty() : source.refusal.contains(refusal), qPrintable(source.refusal));
}

void TestDeployment::acceptsOnlySafeAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << "https://example.org/x" << true;
    QTest::newRow("http loopback v4") << "http://127.0.0.1:1/x" << true;
    QTest::newRow("http loopback range") << "http://127.8.0.1/x" << true;
    QTest::newRow("http loopback v6") << "http://[::1]/x" << true;
    QTest::newRow("http localhost") << "http://localhost:5/x" << true;
    QTest::newRow("http elsewhere") << "http://example.org/x" << false;
    QTest::newRow("http private address") << "http://192.168.1.2/x" << false;
    QTest::newRow("http host named like loopback") << "http://127.0.0.1.example.org/x" << false;
    QTest::newRow("ftp") << "ftp://example.org/x" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("credentials in the address") << "https://user:pw@example.org/" << false;
    QTest::newRow("no host") << "https:///x" << false;
}

void TestDeployment::acceptsOnlySafeAddresses()
{
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    QCOMPARE(Deployment::isAcceptedAddress(QUrl(url)), accepted);
}

void TestDeployment::badValuesAreLeftEmpty_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("feed over plain http") << "updateFeedURL" << QJsonValue(QStringLiteral("http://example.org/f.xml"));
    QTest::newRow("key of 31 bytes") << "updatePublicKey" << QJsonValue(QString::fromLatin1(rawKey.left(31).toBase64()));
    QTest::newRow("key not base64") << "updatePublicKey" << QJsonValue(QStringLiteral("not*base64"));
    QTest::newRow("command as one text") << "installCommand" << QJsonValue(QStringLiteral("pkexec apt-get install"));
    QTest::newRow("command with a number") << "installCommand" << QJsonValue(QJsonArray{QStringLiteral("x"), 1});
    QTest::newRow("unknown mode") << "updateMode" << QJsonValue(QStringLiteral("silent"));
    QTest::newRow("missing api key") << "apiKey" << QJsonValue();
}

void TestDeployment::badValuesAreLeftEmpty()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QJsonObject object = complete();
    if (value.isNull())
        object.remove(key);
    else
        object.insert(key, value);
    QStringList report;
    const Deployment d = Deployment::load(write(QJsonDocument(object).toJson()), &report);
    const Deployment good = Deployment::load(write(QJsonDocument(complete()).toJson()), nullptr);
    QCOMPARE(d.updateFeedURL.isEmpty(), key == QLatin1String("updateFeedURL"));
    QCOMPARE(d.updatePublicKey.isEmpty(), key == QLatin1String("updatePublicKey"));
    QCOMPARE(d.installCommand.isEmpty(), key == QLatin1String("installCommand"));
    QCOMPARE(d.apiKey.isEmpty(), key == QLatin1String("apiKey"));
    QCOMPARE(d.updateMode == Deployment::UpdateMode::notify, key == QLatin1String("updateMode"));
    QCOMPARE(d.supportEmail, good.supportEmail);
    // The report names the key that was refused.
    QVERIFY(std::any_of(report.cbegin(), report.cend(), [&](const QString &line) {
        return line.startsWith(key) && !line.contains(QLatin1String(" = "));
    }));
}

void TestDeployment::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not JSON") << QByteArray("{");
    QTest::newRow("an array") << QByteArray("[]");
    QTest::newRow("too large") << (QByteArray("{\"apiKey\":\"") + QByteArray(70000, 'a') + "\"}");
}

void TestDeployment::unreadableFiles()
{
    QFETCH(QByteArray, bytes);
    QStringList report;
    const Deployment d = Deployment::load(write(bytes), &report);
    QVERIFY(d.apiKey.isEmpty());
    QVERIFY(d.updateFeedURL.isEmpty());
    QCOMPARE(report.size(), 1);
    QStringList missing;
    Deployment::load(m_dir.filePath(QStringLiteral("absent.json")), &missing);
    QCOMPARE(missing.size(), 1);
    QVERIFY(missing.first().contains(QLatin1String("cannot be read")));
}

ZORLA_TEST(TestDeployment)
#include "tst_Deployment.moc"
