#include "common/TestMain.h"
#include "platform/FileChangeWatch.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

// A real file written with plain writes, watched through inotify.
class TestFileChangeWatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyChangeIsToldOnce_data();
    void everyChangeIsToldOnce();
};

void TestFileChangeWatch::everyChangeIsToldOnce_data()
{
    QTest::addColumn<int>("restMs");
    QTest::addColumn<bool>("writeWhileResting");
    QTest::newRow("no rest") << 0 << false;
    QTest::newRow("no rest, writes at once") << 0 << true;
    QTest::newRow("rest, writes after it") << 5 << false;
    QTest::newRow("rest, writes within it") << 5 << true;
    QTest::newRow("long rest, writes within it") << 300 << true;
}

void TestFileChangeWatch::everyChangeIsToldOnce()
{
    // A change made while the watch rests is told once the rest is over,
    // never lost, and a change is told once however it falls.
    QFETCH(int, restMs);
    QFETCH(bool, writeWhileResting);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("out.log")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    FileChangeWatch watch(fd);
    if (!watch.usesInotify())
        QSKIP("no inotify here");
    watch.setRestInterval(std::chrono::milliseconds(restMs));
    int told = 0;
    const auto write = [&] { QCOMPARE(::write(fd, "line\n", 5), 5); };
    connect(&watch, &FileChangeWatch::changed, this, [&] {
        ++told;
        if (writeWhileResting && told < 4)
            write();
    });
    write();
    if (writeWhileResting) {
        QTRY_COMPARE(told, 4);
    } else {
        for (int expected = 1; expected <= 4; ++expected) {
            QTRY_COMPARE(told, expected);
            if (expected == 4)
                break;
            QTest::qWait(restMs + 20);
            QCOMPARE(told, expected);
            write();
        }
    }
    QTest::qWait(restMs + 50);
    QCOMPARE(told, 4);
    ::close(fd);
}

ZORLA_TEST(TestFileChangeWatch)
#include "tst_FileChangeWatch.moc"
