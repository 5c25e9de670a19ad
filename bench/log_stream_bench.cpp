// Cost of the live log streams: ten Server-Sent Events clients on loopback
// follow one service while bursts of lines are appended the way the capture
// hands them over (a chunk of lines per event-loop turn). The clients read
// on a thread of their own with plain sockets, so the main thread's CPU time
// is the server's.
//
// Reported counters:
//   lines/s            appended lines per second until every client had all
//   server_us/line     main-thread CPU time per appended line
//   clients_complete   clients that received every line
//   clients_cut        clients the server closed
//
// BM_LiveLogPaced appends lines at a steady rate (30,000 a second, a few
// each millisecond) for three seconds to ten clients that each decode every
// event's JSON, as a log viewer would. Every line carries the moment it was
// appended; the clients note how late its event reached them.
//   lag_p50_ms, lag_p95_ms, lag_max_ms   over every event every client decoded
//   server_us/line     main-thread CPU time per appended line
//   clients_cut        clients the server closed

#include "BenchMain.h"
#include "api/ZorlaAPIServer.h"
#include "common/HttpClient.h"
#include "common/TestEnvironment.h"
#include "platform/AppSettings.h"
#include "state/DazivState.h"
#include "state/LogEntry.h"
#include "state/LogStore.h"
#include "state/ServiceConfig.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

constexpr quint16 port = 18290;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One client: sends the stream request, then counts event ends ("\n\n")
// until the server closes or `stop` is set.
struct StreamClient {
    int fd = -1;
    std::atomic<qint64> events{0};
    std::atomic<bool> closed{false};

    bool open()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return false;
        const QByteArray bytes = ApiTest::request("GET", "/v1/logs/web/stream");
        return ::send(fd, bytes.constData(), size_t(bytes.size()), 0) == ssize_t(bytes.size());
    }

    void read()
    {
        char buffer[65536];
        char last = 0;
        bool headSeen = false;
        QByteArray head;
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed = true;
                return;
            }
            qint64 found = 0;
            ssize_t i = 0;
            if (!headSeen) {
                head.append(buffer, n);
                const qsizetype end = head.indexOf("\r\n\r\n");
                if (end < 0)
                    continue;
                headSeen = true;
                i = n - (head.size() - (end + 4));
                last = 0;
            }
            for (; i < n; ++i) {
                if (buffer[i] == '\n' && last == '\n') {
                    ++found;
                    last = 0;
                    continue;
                }
                last = buffer[i];
            }
            events += found;
        }
    }
};

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A client that decodes every event and notes its lag: the message starts
// with the nanosecond it was appended at.
struct ParsingClient : StreamClient {
    std::vector<qint64> lagsNs;

    void readAndParse()
    {
        char buffer[65536];
        QByteArray pending;
        bool headSeen = false;
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed = true;
                return;
            }
            pending.append(buffer, n);
            qsizetype begin = 0;
            if (!headSeen) {
                const qsizetype end = pending.indexOf("\r\n\r\n");
                if (end < 0)
                    continue;
                headSeen = true;
                begin = end + 4;
            }
            const qint64 now = steadyNs();
            qsizetype end;
            while ((end = pending.indexOf("\n\n", begin)) >= 0) {
                const qsizetype data = pending.indexOf("data: ", begin) + 6;
                const QJsonObject event =
                    QJsonDocument::fromJson(QByteArray::fromRawData(pending.constData() + data, end - data)).object();
                const QString message = event.value(QLatin1String("message")).toString();
                lagsNs.push_back(now - message.section(QLatin1Char(' '), 0, 0).toLongLong());
                ++events;
                begin = end + 2;
            }
            pending.remove(0, begin);
        }
    }
};

double percentile(std::vector<qint64> &values, double p)
{
    if (values.empty())
        return 0;
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size())));
    std::nth_element(values.begin(), values.begin() + qsizetype(at), values.end());
    return double(values[at]);
}

// The runs' loopback is a network of their own; false (the run skipped)
// when there is none.
bool enterPrivateNetwork(benchmark::State &state)
{
    const QString why = ApiTest::enterPrivateNetwork();
    if (!why.isEmpty())
        state.SkipWithError(qPrintable(why));
    return why.isEmpty();
}

// What both runs set up: a store with the one service "web", the API server
// with its logs on, and `clients` streams following "web", each read on a
// thread of its own by `read`. open() skips the run (false) when a client
// cannot connect.
template <typename Client>
class StreamRig
{
public:
    explicit StreamRig(benchmark::State &state) : m_state(state)
    {
        AppSettings::setValue(Preferences::apiPort, port);
        AppSettings::setValue(Preferences::apiLogsEnabled, true);
    }

    bool open(int clients, void (Client::*read)())
    {
        web.id = QUuid::createUuid();
        web.name = QStringLiteral("web");
        store.config().services().append(web);
        m_server = std::make_unique<ZorlaAPIServer>(&store, [] { return true; });
        m_server->applySettings();
        for (int i = 0; i < clients; ++i) {
            streams.push_back(std::make_unique<Client>());
            if (!streams.back()->open()) {
                m_state.SkipWithError("connect failed");
                return false;
            }
            m_readers.emplace_back([s = streams.back().get(), read] { (s->*read)(); });
        }
        if (!ApiTest::Client::waitUntil([&] { return m_server->logStreamCount() == clients; }, 30000)) {
            m_state.SkipWithError("the streams did not open");
            return false;
        }
        return true;
    }

    // Runs the loop until every client that is still connected has `total` events.
    void drain(qint64 total)
    {
        const auto done = [&] {
            return std::all_of(streams.cbegin(), streams.cend(),
                               [&](const auto &s) { return s->closed || s->events >= total; });
        };
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Closes the server, so every reader ends.
    void stop()
    {
        m_server->stop();
        for (std::thread &reader : m_readers)
            reader.join();
        m_readers.clear();
    }

    ~StreamRig()
    {
        if (!m_readers.empty() && m_server)
            stop();
        for (const auto &s : streams) {
            if (s->fd >= 0)
                ::close(s->fd);
        }
    }

    DazivState store;
    ServiceConfig web;
    std::vector<std::unique_ptr<Client>> streams;

private:
    benchmark::State &m_state;
    std::unique_ptr<ZorlaAPIServer> m_server;
    std::vector<std::thread> m_readers;
};

void BM_LiveLogPaced(benchmark::State &state)
{
    if (!enterPrivateNetwork(state))
        return;
    const qint64 perSecond = state.range(0);
    const int clients = int(state.range(1));
    const qint64 seconds = 3;
    TestEnvironment env;

    std::vector<qint64> lags;
    qint64 appended = 0, cut = 0;
    double cpu = 0;
    for (auto _ : state) {
        StreamRig<ParsingClient> rig(state);
        if (!rig.open(clients, &ParsingClient::readAndParse))
            return;

        const double cpuBefore = threadCpuSeconds();
        const qint64 start = steadyNs();
        const qint64 total = perSecond * seconds;
        LogEntry entry;
        entry.serviceId = rig.web.id;
        entry.level = LogLevel::info;
        qint64 sent = 0;
        // A precise millisecond timer appends what is due; the loop sleeps
        // between, so the CPU time is what the lines cost.
        QEventLoop paced;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, &paced, [&] {
            const qint64 due = std::min(total, (steadyNs() - start) * perSecond / 1'000'000'000);
            entry.timestamp = QDateTime::currentDateTimeUtc();
            for (; sent < due; ++sent) {
                entry.id = QUuid::createUuid();
                entry.message = QString::number(steadyNs())
                    + QStringLiteral(" [12:00:00.%1] INFO GET /api/users/%2 200 12ms req=%3")
                          .arg(sent % 1000, 3, 10, QLatin1Char('0'))
                          .arg(sent)
                          .arg(sent * 7919, 0, 16);
                rig.store.logs().appendLogEntry(entry);
            }
            if (sent == total)
                paced.quit();
        });
        tick.start();
        paced.exec();
        rig.drain(total);
        cpu += threadCpuSeconds() - cpuBefore;
        appended += total;
        rig.stop();
        for (const auto &s : rig.streams) {
            cut += s->events < total ? 1 : 0;
            lags.insert(lags.end(), s->lagsNs.begin(), s->lagsNs.end());
        }
    }
    state.counters["lag_p50_ms"] = percentile(lags, 0.50) / 1e6;
    state.counters["lag_p95_ms"] = percentile(lags, 0.95) / 1e6;
    state.counters["lag_max_ms"] = lags.empty() ? 0 : double(*std::max_element(lags.begin(), lags.end())) / 1e6;
    state.counters["server_us/line"] = cpu * 1e6 / double(appended);
    state.counters["clients_cut"] = double(cut) / double(state.iterations());
}

void BM_LiveLogBurst(benchmark::State &state)
{
    if (!enterPrivateNetwork(state))
        return;
    const qint64 burst = state.range(0);
    const qint64 chunk = state.range(1);
    const int clients = int(state.range(2));
    TestEnvironment env;

    qint64 appended = 0, complete = 0, cut = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        StreamRig<StreamClient> rig(state);
        if (!rig.open(clients, &StreamClient::read))
            return;

        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuSeconds();
        LogEntry entry;
        entry.serviceId = rig.web.id;
        entry.level = LogLevel::info;
        entry.timestamp = QDateTime::currentDateTimeUtc();
        for (qint64 i = 0; i < burst; ++i) {
            entry.id = QUuid::createUuid();
            entry.message = QStringLiteral("[12:00:00.%1] INFO GET /api/users/%2 200 12ms req=%3")
                                .arg(i % 1000, 3, 10, QLatin1Char('0'))
                                .arg(i)
                                .arg(i * 7919, 0, 16);
            rig.store.logs().appendLogEntry(entry);
            if ((i + 1) % chunk == 0)
                QCoreApplication::processEvents();
        }
        rig.drain(burst);
        cpu += threadCpuSeconds() - cpuBefore;
        wall += double(timer.nsecsElapsed()) / 1e9;
        appended += burst;
        for (const auto &s : rig.streams) {
            complete += s->events == burst ? 1 : 0;
            cut += s->closed ? 1 : 0;
        }
        rig.stop();
    }
    state.counters["lines/s"] = double(appended) / wall;
    state.counters["server_us/line"] = cpu * 1e6 / double(appended);
    state.counters["clients_complete"] = double(complete) / double(state.iterations());
    state.counters["clients_cut"] = double(cut) / double(state.iterations());
}

} // namespace

// {lines, lines per turn of the loop, clients}; the run without clients is
// what the store and the line making cost alone.
BENCHMARK(BM_LiveLogBurst)
    ->Args({100'000, 100, 0})
    ->Args({100'000, 100, 10})
    ->Args({100'000, 1000, 10})
    ->Args({1'000'000, 1000, 10})
    ->ArgNames({"lines", "per_turn", "clients"})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// {lines per second, clients}
BENCHMARK(BM_LiveLogPaced)
    ->Args({30'000, 10})
    ->ArgNames({"per_s", "clients"})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // HOME and the XDG folders set before any thread runs, as in the tests.
    const TestMain::Environment environment(argc, argv);
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
