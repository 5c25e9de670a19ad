#include "common/TestMain.h"
#include "platform/DescriptorRoom.h"

#include <QDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// The room is told by this process's own limit and descriptors.
class TestDescriptorRoom : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roomIsWhatTheLimitLeaves_data();
    void roomIsWhatTheLimitLeaves();
};

void TestDescriptorRoom::roomIsWhatTheLimitLeaves_data()
{
    QTest::addColumn<int>("free");    // under the limit, with the newest one open
    QTest::addColumn<int>("wanted");
    QTest::addColumn<bool>("room");
    QTest::newRow("far from the limit") << 2000 << 16 << true;
    QTest::newRow("just enough") << 16 << 16 << true;
    QTest::newRow("one short") << 15 << 16 << false;
    QTest::newRow("none left") << 0 << 1 << false;
}

void TestDescriptorRoom::roomIsWhatTheLimitLeaves()
{
    QFETCH(int, free);
    QFETCH(int, wanted);
    QFETCH(bool, room);
    // A low descriptor closed, so the newest takes it: what is open above
    // it is counted too.
    const int low = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(low >= 0);
    const int above = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(above > low);
    ::close(low);
    const int newest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QCOMPARE(newest, low);
    // The listing's own descriptor is a folder, which these filters leave out.
    const int open = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit limit = saved;
    limit.rlim_cur = rlim_t(std::max(open + free, above + 1));
    if (limit.rlim_cur > saved.rlim_max)
        QSKIP("the hard limit is too low");
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    const bool told = DescriptorRoom::atLeast(wanted, newest);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ::close(newest);
    ::close(above);
    QCOMPARE(told, room);
}

ZORLA_TEST(TestDescriptorRoom)
#include "tst_DescriptorRoom.moc"
