#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QTest>

// One running copy per configuration folder, by whatever path it is reached.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneCopyPerConfigurationFolder_data();
    void oneCopyPerConfigurationFolder();
};

void TestSingleInstance::oneCopyPerConfigurationFolder_data()
{
    QTest::addColumn<QString>("second"); // how the second copy reaches its configuration folder
    QTest::addColumn<bool>("refused");
    QTest::newRow("the same folder through a link") << "link" << true;
    QTest::newRow("the same folder by its own path") << "real" << true;
    QTest::newRow("another folder") << "other" << false;
}

// Two launches with runtime folders of their own (another XDG_RUNTIME_DIR)
// never both run on one configuration folder.
void TestSingleInstance::oneCopyPerConfigurationFolder()
{
    QFETCH(QString, second);
    QFETCH(bool, refused);
    TestEnvironment env;
    const QString real = env.path("real");
    const QString link = env.root() + QStringLiteral("/link");
    QVERIFY(QFile::link(real, link));
    const QString other = env.path("other");

    SingleInstance first(env.path("run-a"), real);
    QCOMPARE(first.claim(), SingleInstance::Claim::Primary);
    const QString folder = second == QLatin1String("link") ? link : second == QLatin1String("real") ? real : other;
    SingleInstance next(env.path("run-b"), folder);
    QCOMPARE(next.claim(), refused ? SingleInstance::Claim::AlreadyRunning : SingleInstance::Claim::Primary);
}

ZORLA_TEST(TestSingleInstance)
#include "tst_SingleInstance.moc"
