#include "api/ApiListener.h"
#include "common/NoFreeDescriptors.h"
#include "common/TestMain.h"

#include <QCoreApplication>
#include <QTest>

#include <cerrno>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// The listener on a real loopback port, with clients the kernel has
// connected before the listener gets to them.
class TestApiListener : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void queuedClientsAreTakenAFewPerTurn();
    void runningOutOfDescriptorsPausesUntilResumed();
};

namespace {

// A client connected to the loopback port, or -1.
int connectedClient(quint16 port)
{
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(client);
        return -1;
    }
    return client;
}

} // namespace

void TestApiListener::queuedClientsAreTakenAFewPerTurn()
{
    std::vector<int> accepted;
    ApiListener listener([&accepted](int fd) { accepted.push_back(fd); });
    listener.setListenBacklogSize(256);
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    const int queued = 3 * ApiListener::acceptsPerTurn;
    std::vector<int> clients;
    for (int i = 0; i < queued; ++i) {
        const int client = connectedClient(listener.serverPort());
        QVERIFY(client >= 0);
        clients.push_back(client);
    }
    // One turn of the loop takes a few of them: clients already accepted
    // and waiting for the loop are not kept waiting behind the whole queue.
    for (int wait = 0; wait < 1000 && accepted.empty(); ++wait) {
        QCoreApplication::processEvents();
        if (accepted.empty())
            QTest::qSleep(1);
    }
    QVERIFY(!accepted.empty());
    QVERIFY(int(accepted.size()) <= ApiListener::acceptsPerTurn);
    // The next turns take the rest.
    QTRY_COMPARE(int(accepted.size()), queued);

    // Held back by its owner, it takes none until released, turns or not.
    listener.stopAccepting();
    const int late = connectedClient(listener.serverPort());
    QVERIFY(late >= 0);
    clients.push_back(late);
    QTest::qWait(100);
    QCOMPARE(int(accepted.size()), queued);
    listener.release();
    QTRY_COMPARE(int(accepted.size()), queued + 1);

    for (int fd : accepted)
        ::close(fd);
    for (int fd : clients)
        ::close(fd);
}

// An accept that fails for want of descriptors is not tried again and again:
// the owner hears of it once and says when to go on.
void TestApiListener::runningOutOfDescriptorsPausesUntilResumed()
{
    std::vector<int> accepted;
    std::vector<int> failures;
    ApiListener listener([&accepted](int fd) { accepted.push_back(fd); });
    listener.setFailureHandler([&failures](int error) { failures.push_back(error); });
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    const int client = connectedClient(listener.serverPort());
    QVERIFY(client >= 0);

    NoFreeDescriptors none;
    QVERIFY(none.isInForce());
    QTest::qWait(300);
    const std::vector<int> failed = failures;
    QVERIFY(none.release());
    QCOMPARE(failed, std::vector<int>{EMFILE});
    QVERIFY(accepted.empty());
    QVERIFY(listener.isPausedByFailure());

    // Descriptors free again, it still waits for its owner's word.
    QTest::qWait(100);
    QVERIFY(accepted.empty());
    listener.resume();
    QTRY_COMPARE(int(accepted.size()), 1);
    QCOMPARE(int(failures.size()), 1);
    ::close(accepted.front());
    ::close(client);
}

ZORLA_TEST(TestApiListener)
#include "tst_ApiListener.moc"
