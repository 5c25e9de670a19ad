/*
 * Follows the output of a process that this program did not start. For each service it runs
 * journalctl filtered to the pid with JSON output. It joins the read bytes into whole records,
 * turns each into a line, and batches the lines through a LineBatchQueue to the line handler.
 * Alternatively it tails a log file, backfilling its last lines first; discoverLogFile looks for
 * such a file under /proc. start() and tailFile() replace what a service had. stop() ends both
 * kinds, and the destructor stops every service.
 */
#include "runtime/AttachedLogCapture.h"

#include "platform/ChildProcess.h"
#include "runtime/JournalLine.h"
#include "runtime/LastLinesReader.h"
#include "runtime/LocalFileTail.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <csignal>

// Freed by endCapture one event-loop turn later; `stopped` keeps every handler quiet from the
// moment it is ended.
struct AttachedLogCapture::Capture {
    ChildProcess *process = nullptr;
    LineBatchQueue *pending = nullptr;
    QByteArray partial; // a record the last read cut off
    LineHandler onLine;
    NoticeHandler onUnavailable;
    bool stopped = false;
};

AttachedLogCapture::AttachedLogCapture(QObject *parent) : AttachedLogCapture(Options(), parent) {}

AttachedLogCapture::AttachedLogCapture(const Options &options, QObject *parent) : QObject(parent), m_options(options) {}

AttachedLogCapture::~AttachedLogCapture()
{
    // The ids are copied first because stop() removes entries from both maps.
    const QList<QUuid> ids = m_captures.keys() + m_fileTails.keys();
    for (const QUuid &id : ids)
        stop(id);
}

void AttachedLogCapture::start(const QUuid &serviceId, qint32 pid, LineHandler onLine, NoticeHandler onUnavailable)
{
    // A second start for the same service ends the first capture before anything new is made.
    endCapture(serviceId);
    if (!QFileInfo::exists(m_options.journalSocket)) {
        onUnavailable(QStringLiteral("no system journal runs on this machine"));
        return;
    }
    auto *capture = new Capture;
    capture->onLine = std::move(onLine);
    capture->onUnavailable = std::move(onUnavailable);
    capture->process = new ChildProcess(this);
    // `stopped` is checked per line because the handler itself may end the capture partway through
    // a batch.
    const auto handOn = [capture](const QStringList &lines) {
        for (const QString &line : lines) {
            if (capture->stopped)
                return;
            capture->onLine(line);
        }
    };
    capture->pending = new LineBatchQueue(pendingBounds, m_options.flushIntervalMs, handOn, this);
    connect(capture->process, &ChildProcess::outputReady, this,
            [this, capture](const QByteArray &bytes) { readRecords(capture, bytes); });
    connect(capture->process, &ChildProcess::finished, this, [capture](int status) {
        // A journalctl that ends after stop() was called is expected and reports nothing.
        if (!capture->stopped)
            capture->onUnavailable(QStringLiteral("journalctl ended with status %1").arg(status));
    });

    ChildProcess::Options options;
    options.program = m_options.journalctl;
    // "--lines=0" skips the journal's history, so only entries written from now on arrive.
    options.arguments = {QStringLiteral("--follow"), QStringLiteral("--lines=0"), QStringLiteral("--output=json"),
                         QStringLiteral("_PID=%1").arg(pid)};
    options.output = ChildProcess::Output::standardOutput;
    // Inserted before starting, so the failure path below can end it through the normal route.
    m_captures.insert(serviceId, capture);
    if (!capture->process->start(options)) {
        const QString error = capture->process->errorString();
        // The handler is copied because endCapture hands the capture over for deletion.
        NoticeHandler notice = capture->onUnavailable;
        endCapture(serviceId);
        notice(QStringLiteral("journalctl could not be started: %1").arg(error));
        return;
    }
}

void AttachedLogCapture::readRecords(Capture *capture, const QByteArray &bytes)
{
    // One JSON record per line; a record cut by a read waits for its rest.
    capture->partial.append(bytes);
    qsizetype begin = 0;
    // Each pass takes one newline-ended record; `begin` marks how far the buffer has been used up.
    for (qsizetype end = capture->partial.indexOf('\n'); end >= 0; end = capture->partial.indexOf('\n', begin)) {
        const QByteArray record = capture->partial.mid(begin, end - begin);
        begin = end + 1;
        if (const std::optional<QString> line = JournalLine::fromJson(record))
            capture->pending->append(*line);
    }
    // Only the unfinished tail stays buffered for the next read.
    capture->partial.remove(0, begin);
    // A buffered record that grows past the limit is dropped rather than kept growing.
    if (capture->partial.size() > maxRecordBytes)
        capture->partial.clear(); // not a record this adapter can use
}

void AttachedLogCapture::stop(const QUuid &serviceId)
{
    // A tail that has already been deleted gives a null pointer and is skipped.
    if (const QPointer<LocalFileTail> tail = m_fileTails.take(serviceId)) {
        tail->cancel();
        tail->deleteLater();
    }
    endCapture(serviceId);
}

void AttachedLogCapture::endCapture(const QUuid &serviceId)
{
    Capture *capture = m_captures.take(serviceId);
    if (!capture)
        return;
    capture->stopped = true;
    capture->pending->stop();
    capture->pending->deleteLater();
    ChildProcess *process = capture->process;
    // Disconnecting first means later output and the finished signal no longer reach a capture
    // that is about to be freed.
    process->disconnect(this);
    if (process->isRunning()) {
        // Reaped by its own object, which then goes.
        connect(process, &ChildProcess::ended, process, &QObject::deleteLater);
        process->signalProcess(SIGTERM);
    } else {
        process->deleteLater();
    }
    // A hand-on may be running from the queue that was just stopped; the
    // capture goes once the event loop has moved on.
    QTimer::singleShot(0, [capture] { delete capture; });
}

bool AttachedLogCapture::isCapturing(const QUuid &serviceId) const
{
    return m_captures.contains(serviceId);
}

void AttachedLogCapture::tailFile(const QUuid &serviceId, const QString &path, LineHandler onLine)
{
    if (const QPointer<LocalFileTail> old = m_fileTails.take(serviceId)) {
        old->cancel();
        old->deleteLater();
    }
    // The last lines first, then what is appended; the tail opens first so
    // nothing written between the two steps is lost.
    LocalFileTail *tail = LocalFileTail::open(path, onLine, this);
    if (!tail)
        return;
    m_fileTails.insert(serviceId, tail);
    // The backfill comes after the insert, so stop() during the backfill finds the tail.
    for (const QString &line : LastLinesReader::read(path, fileBackfillLines))
        onLine(line);
}

std::optional<QString> AttachedLogCapture::discoverLogFile(qint32 pid, const QString &command)
{
    return discoverLogFile(pid, command, QStringLiteral("/proc"), QDir::homePath());
}

std::optional<QString> AttachedLogCapture::discoverLogFile(qint32 pid, const QString &command, const QString &procRoot,
                                                          const QString &home)
{
    // A pid below 1 has no process folder to search.
    if (pid < 1)
        return std::nullopt;
    const QString processDir = procRoot + QLatin1Char('/') + QString::number(pid);

    // Open files, in descriptor order.
    QStringList fds = QDir(processDir + QStringLiteral("/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    // entryList orders names as text ("10" before "2"), so they are re-sorted numerically; the
    // lowest descriptor wins.
    std::sort(fds.begin(), fds.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    for (const QString &fd : std::as_const(fds)) {
        const QString target = QFileInfo(processDir + QStringLiteral("/fd/") + fd).symLinkTarget();
        // Targets such as sockets and pipes do not start with "/" and are passed over.
        if (target.startsWith(QLatin1Char('/'))
            && (target.endsWith(QLatin1String(".log")) || target.endsWith(QLatin1String(".out"))))
            return target;
    }

    // An IDE's own log, where the desktop keeps it.
    const QString lowered = command.toLower();
    // Matched in lower case. Folders are tried in name order, and the first one with the expected
    // prefix and an existing log file is returned.
    if (lowered.contains(QLatin1String("android studio")) || lowered.contains(QLatin1String("idea"))) {
        const QString logs = home + QStringLiteral("/.cache/Google");
        const QStringList entries = QDir(logs).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &entry : entries) {
            const QString candidate = logs + QLatin1Char('/') + entry + QStringLiteral("/log/idea.log");
            if (entry.startsWith(QLatin1String("AndroidStudio")) && QFileInfo::exists(candidate))
                return candidate;
        }
    }

    // The usual places under its working folder.
    const QString cwd = QFileInfo(processDir + QStringLiteral("/cwd")).symLinkTarget();
    if (cwd.startsWith(QLatin1Char('/'))) {
        for (const char *relative : {"/storage/dev-server.log", "/log/development.log", "/logs/server.log"}) {
            const QString candidate = cwd + QLatin1String(relative);
            if (QFileInfo::exists(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}
