#include "common/TestMain.h"
#include "platform/FileChangeHub.h"
#include "platform/FileChangeWatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

// A real file written with plain writes, watched through inotify.
class TestFileChangeWatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyChangeIsToldOnce_data();
    void everyChangeIsToldOnce();
    void aMovedWatchTellsOfTheNewFileOnly();
    void manyWatchesShareOneInstance();
};

namespace {

// The watches of every inotify instance of this process: (instance's fd,
// watched inode in hexadecimal), as /proc tells them.
QList<std::pair<int, QByteArray>> inotifyWatches()
{
    QList<std::pair<int, QByteArray>> watches;
    const QDir fds(QStringLiteral("/proc/self/fdinfo"));
    for (const QString &name : fds.entryList(QDir::Files)) {
        QFile info(fds.filePath(name));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (!line.startsWith("inotify wd:"))
                continue;
            const qsizetype at = line.indexOf(" ino:") + 5;
            watches.append({name.toInt(), line.mid(at, line.indexOf(' ', at) - at)});
        }
    }
    return watches;
}

// The inotify instances this process holds.
int inotifyInstances()
{
    int instances = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::System | QDir::Files)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(name));
        if (::readlink(link.constData(), target, sizeof target - 1) > 0)
            instances += QByteArray(target) == "anon_inode:inotify";
    }
    return instances;
}

QByteArray inodeOf(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? QByteArray::number(qulonglong(info.st_ino), 16) : QByteArray();
}

} // namespace

// A reader that moves on to the next file keeps its inotify instance (closing
// one waits for the kernel) and hears of the new file alone.
void TestFileChangeWatch::aMovedWatchTellsOfTheNewFileOnly()
{
    QTemporaryDir dir;
    const auto open = [&](const QString &name) {
        return ::open(QFile::encodeName(dir.filePath(name)).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    };
    const int first = open(QStringLiteral("first"));
    const int second = open(QStringLiteral("second"));
    QVERIFY(first >= 0 && second >= 0);
    FileChangeWatch watch(first);
    if (!watch.usesInotify())
        QSKIP("no inotify here");
    int instance = -1;
    for (const auto &[fd, inode] : inotifyWatches())
        if (inode == inodeOf(first))
            instance = fd;
    QVERIFY(instance >= 0);
    int told = 0;
    connect(&watch, &FileChangeWatch::changed, this, [&] { ++told; });
    QVERIFY(watch.watchInstead(second));
    QVERIFY(watch.watchInstead(second)); // the same file again: still watched
    const QList<std::pair<int, QByteArray>> after = inotifyWatches();
    QVERIFY(after.contains(std::pair<int, QByteArray>(instance, inodeOf(second))));
    QVERIFY(!after.contains(std::pair<int, QByteArray>(instance, inodeOf(first))));

    // The old watch's end may still ask for one more look.
    QTest::qWait(100);
    told = 0;
    QCOMPARE(::write(first, "line\n", 5), 5);
    QTest::qWait(100); // what the old file's write would have set going
    QCOMPARE(told, 0);
    QCOMPARE(::write(second, "line\n", 5), 5);
    QTRY_COMPARE(told, 1);
    ::close(first);
    ::close(second);
}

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

// The kernel allows a user 128 instances, shared with all their programs:
// the watches of one hub are one instance however many files they follow,
// and each still hears of its own file alone, also two on the same file.
void TestFileChangeWatch::manyWatchesShareOneInstance()
{
    QTemporaryDir dir;
    constexpr int files = 150;
    QList<int> fds;
    for (int i = 0; i < files; ++i) {
        fds.append(::open(QFile::encodeName(dir.filePath(QString::number(i))).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        QVERIFY(fds.last() >= 0);
    }
    const int before = inotifyInstances();
    const qsizetype watchesBefore = inotifyWatches().size();
    const std::shared_ptr<FileChangeHub> hub = FileChangeHub::shared();
    if (!hub->isValid())
        QSKIP("no inotify here");
    std::vector<std::unique_ptr<FileChangeWatch>> watches;
    QList<int> told(files + 1, 0);
    for (int i = 0; i <= files; ++i) {
        // The last one watches the first file again.
        watches.push_back(std::make_unique<FileChangeWatch>(fds.at(i % files), hub));
        QVERIFY(watches.back()->usesInotify());
        connect(watches.back().get(), &FileChangeWatch::changed, this, [&told, i] { ++told[i]; });
    }
    QCOMPARE(inotifyInstances(), before + 1);
    QCOMPARE(inotifyWatches().size(), watchesBefore + files);

    for (const int i : {7, 0, files - 1}) {
        QCOMPARE(::write(fds.at(i), "line\n", 5), 5);
        QTRY_VERIFY(told.at(i) >= 1);
    }
    QTRY_VERIFY(told.at(files) >= 1); // the second watch of the first file
    for (int i = 0; i <= files; ++i)
        QCOMPARE(told.at(i) > 0, i == 7 || i == 0 || i == files - 1 || i == files);
    // The first file's second watch goes: the first keeps hearing of it.
    watches.back().reset();
    told.fill(0);
    QCOMPARE(::write(fds.at(0), "line\n", 5), 5);
    QTRY_VERIFY(told.at(0) >= 1);
    watches.clear();
    QCOMPARE(inotifyWatches().size(), watchesBefore);
    for (const int fd : std::as_const(fds))
        ::close(fd);
}

ZORLA_TEST(TestFileChangeWatch)
#include "tst_FileChangeWatch.moc"
