#include "common/TestMain.h"
#include "runtime/OutputFileFollower.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::Append)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | mode) && file.write(bytes) == bytes.size();
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

// A service's kept output followed by its name, with a real file in a
// temporary folder changed the ways a writer or a user changes it.
class TestOutputFileFollower : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replacedFileIsNoticedWithoutLookingOnATimer_data();
    void replacedFileIsNoticedWithoutLookingOnATimer();
};

void TestOutputFileFollower::replacedFileIsNoticedWithoutLookingOnATimer_data()
{
    // How the file leaves its name, whether there is a moment with no file
    // at the name before the new one comes, and whether the old file stays
    // where the follower looks for it (else the change counts as a loss,
    // and the first line of the new file as cut by it).
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("gapWithoutFile");
    QTest::addColumn<bool>("oldFileKept");
    QTest::newRow("the keeper's turn: linked as .1, a fresh file renamed over it") << "rotate" << false << true;
    QTest::newRow("renamed over by another file") << "renameOver" << false << false;
    QTest::newRow("moved away, a new file later") << "moveAway" << true << false;
    QTest::newRow("deleted, a new file later") << "delete" << true << false;
}

void TestOutputFileFollower::replacedFileIsNoticedWithoutLookingOnATimer()
{
    QFETCH(QString, how);
    QFETCH(bool, gapWithoutFile);
    QFETCH(bool, oldFileKept);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.log"));
    QVERIFY(writeFile(path, "before\n"));
    // The follower reads in the folder it is given and keeps its own handle.
    const int folder = ::open(encoded(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    const std::unique_ptr<OutputFileFollower> follower(OutputFileFollower::open(folder, QStringLiteral("out.log")));
    ::close(folder);
    QVERIFY(follower);
    QByteArray received;
    connect(follower.get(), &OutputFileFollower::bytesRead, this, [&](const QByteArray &bytes) { received += bytes; });

    QVERIFY(writeFile(path, "one\n"));
    QTRY_COMPARE(received, QByteArray("one\n"));
    if (follower->isCheckingOnTimer())
        QSKIP("no inotify here: the name is looked at on a timer");

    // A quiet output: nothing looks at it until it changes.
    QTest::qWait(2 * OutputFileFollower::replacementCheckMs);
    QVERIFY(!follower->isCheckingOnTimer());

    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    QVERIFY(writeFile(path, "two\n"));
    QTRY_COMPARE(received, QByteArray("one\ntwo\n"));
    if (how == QLatin1String("rotate")) {
        QCOMPARE(::link(encoded(path).constData(), encoded(path + QStringLiteral(".1")).constData()), 0);
        QVERIFY(writeFile(fresh, {}));
        QCOMPARE(::rename(encoded(fresh).constData(), encoded(path).constData()), 0);
    } else if (how == QLatin1String("renameOver")) {
        QVERIFY(writeFile(fresh, {}));
        QCOMPARE(::rename(encoded(fresh).constData(), encoded(path).constData()), 0);
    } else if (how == QLatin1String("moveAway")) {
        QCOMPARE(::rename(encoded(path).constData(), encoded(dir.filePath(QStringLiteral("elsewhere"))).constData()), 0);
    } else {
        QCOMPARE(::unlink(encoded(path).constData()), 0);
    }
    if (gapWithoutFile) {
        // Nothing at the name: it is looked at on the timer until a file comes.
        QTRY_VERIFY(follower->isCheckingOnTimer());
        QTest::qWait(OutputFileFollower::replacementCheckMs);
        QVERIFY(writeFile(path, {}));
    }
    // The new file is followed from its beginning; after a loss the line cut
    // by it is skipped, so the last line tells.
    QVERIFY(writeFile(path, "three\nfour\n"));
    QTRY_VERIFY(received.endsWith("four\n"));
    // (A new file that got the number of the deleted one may be taken for
    // it, emptied by hand, and read whole.)
    if (oldFileKept)
        QCOMPARE(received, QByteArray("one\ntwo\nthree\nfour\n"));
    else
        QVERIFY2(received == "one\ntwo\nfour\n" || received == "one\ntwo\nthree\nfour\n", received.constData());
    // And the watch is on the new file: written to again, it is read again,
    // with nothing on a timer.
    QVERIFY(!follower->isCheckingOnTimer());
    QVERIFY(writeFile(path, "five\n"));
    QTRY_VERIFY(received.endsWith("four\nfive\n"));
    QVERIFY(!follower->isCheckingOnTimer());
}

ZORLA_TEST(TestOutputFileFollower)
#include "tst_OutputFileFollower.moc"
