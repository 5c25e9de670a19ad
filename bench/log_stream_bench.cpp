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

void BM_LiveLogPaced(benchmark::State &state)
{
    const QString why = ApiTest::enterPrivateNetwork();
    if (!why.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    const qint64 perSecond = state.range(0);
    const int clients = int(state.range(1));
    const qint64 seconds = 3;
    TestEnvironment env;
    AppSettings::setValue(Preferences::apiPort, port);
    AppSettings::setValue(Preferences::apiLogsEnabled, true);

    std::vector<qint64> lags;
    qint64 appended = 0, cut = 0;
    double cpu = 0;
    for (auto _ : state) {
        DazivState store;
        ServiceConfig web;
        web.id = QUuid::createUuid();
        web.name = QStringLiteral("web");
        store.config().services().append(web);
        ZorlaAPIServer server(&store, [] { return true; });
        server.applySettings();

        std::vector<std::unique_ptr<ParsingClient>> streams;
        std::vector<std::thread> readers;
        for (int i = 0; i < clients; ++i) {
            streams.push_back(std::make_unique<ParsingClient>());
            if (!streams.back()->open()) {
                state.SkipWithError("connect failed");
                return;
            }
            readers.emplace_back([s = streams.back().get()] { s->readAndParse(); });
        }
        ApiTest::Client::waitUntil([&] { return server.logStreamCount() == clients; }, 30000);

        const double cpuBefore = threadCpuSeconds();
        const qint64 start = steadyNs();
        const qint64 total = perSecond * seconds;
        LogEntry entry;
        entry.serviceId = web.id;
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
                store.logs().appendLogEntry(entry);
            }
            if (sent == total)
                paced.quit();
        });
        tick.start();
        paced.exec();
        const auto done = [&] {
            for (const auto &s : streams) {
                if (!s->closed && s->events < total)
                    return false;
            }
            return true;
        };
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        cpu += threadCpuSeconds() - cpuBefore;
        appended += total;
        server.stop();
        for (std::thread &reader : readers)
            reader.join();
        for (const auto &s : streams) {
            cut += s->events < total ? 1 : 0;
            lags.insert(lags.end(), s->lagsNs.begin(), s->lagsNs.end());
            ::close(s->fd);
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
    const QString why = ApiTest::enterPrivateNetwork();
    if (!why.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    const qint64 burst = state.range(0);
    const qint64 chunk = state.range(1);
    const int clients = int(state.range(2));
    TestEnvironment env;
    AppSettings::setValue(Preferences::apiPort, port);
    AppSettings::setValue(Preferences::apiLogsEnabled, true);

    qint64 appended = 0, complete = 0, cut = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        DazivState store;
        ServiceConfig web;
        web.id = QUuid::createUuid();
        web.name = QStringLiteral("web");
        store.config().services().append(web);
        ZorlaAPIServer server(&store, [] { return true; });
        server.applySettings();

        std::vector<std::unique_ptr<StreamClient>> streams;
        std::vector<std::thread> readers;
        for (int i = 0; i < clients; ++i) {
            streams.push_back(std::make_unique<StreamClient>());
            if (!streams.back()->open()) {
                state.SkipWithError("connect failed");
                return;
            }
            readers.emplace_back([s = streams.back().get()] { s->read(); });
        }
        ApiTest::Client::waitUntil([&] { return server.logStreamCount() == clients; }, 30000);

        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuSeconds();
        LogEntry entry;
        entry.serviceId = web.id;
        entry.level = LogLevel::info;
        entry.timestamp = QDateTime::currentDateTimeUtc();
        for (qint64 i = 0; i < burst; ++i) {
            entry.id = QUuid::createUuid();
            entry.message = QStringLiteral("[12:00:00.%1] INFO GET /api/users/%2 200 12ms req=%3")
                                .arg(i % 1000, 3, 10, QLatin1Char('0'))
                                .arg(i)
                                .arg(i * 7919, 0, 16);
            store.logs().appendLogEntry(entry);
            if ((i + 1) % chunk == 0)
                QCoreApplication::processEvents();
        }
        const auto done = [&] {
            for (const auto &s : streams) {
                if (!s->closed && s->events < burst)
                    return false;
            }
            return true;
        };
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        cpu += threadCpuSeconds() - cpuBefore;
        wall += double(timer.nsecsElapsed()) / 1e9;
        appended += burst;
        for (const auto &s : streams) {
            complete += s->events == burst ? 1 : 0;
            cut += s->closed ? 1 : 0;
        }
        server.stop();
        for (std::thread &reader : readers)
            reader.join();
        for (const auto &s : streams)
            ::close(s->fd);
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
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
