/*
 * Keeps four small files for one service in a folder already opened as a descriptor, each reached
 * by name relative to it: the process record, the stop mark, what was shown, and the fix's
 * command. Reads go through OwnFile and count only when the effective user owns the file and its
 * text parses. Writes go through AtomicFile and return the failure's text, empty on success. The
 * removals ending in "Of" re-read the file and unlink it only while it still names the given
 * process, mark or command.
 */
#include "runtime/ServiceRecord.h"

#include "platform/AtomicFile.h"
#include "platform/OwnFile.h"
#include "runtime/ServiceFiles.h"

#include <QFile>
#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The record and the mark are a line of a few numbers; anything longer is
// not one. What was shown holds a diagnosis with the lines it quotes.
constexpr qint64 largestFile = 256;
constexpr qint64 largestShown = 256 * 1024;

const QLatin1StringView recordSuffix(".pid");
const QLatin1StringView stopMarkSuffix(".stop");
const QLatin1StringView shownSuffix(".shown");
const QLatin1StringView fixSuffix(".fix");

QList<QByteArray> fieldsOf(const QByteArray &text)
{
    // simplified trims and collapses runs of whitespace, so "4021   987654\n" splits into the same
    // two fields as "4021 987654".
    return text.simplified().split(' ');
}

} // namespace

QByteArray ServiceRecord::recordText(const Process &process)
{
    // Pid 4021 started at 987654 gives "4021 987654\n", the form parseRecord reads back.
    return QByteArray::number(process.pid) + ' ' + QByteArray::number(process.startTime) + '\n';
}

std::optional<ServiceRecord::Process> ServiceRecord::parseRecord(const QByteArray &text)
{
    const QList<QByteArray> fields = fieldsOf(text);
    if (fields.size() != 2)
        return std::nullopt;
    bool pidOk = false, timeOk = false;
    const Process process{fields.at(0).toInt(&pidOk), fields.at(1).toULongLong(&timeOk)};
    // Pids 0, 1 and negatives are refused. toInt also fails on a number past qint32, so an
    // overlong pid is refused too.
    if (!pidOk || !timeOk || process.pid < 2)
        return std::nullopt;
    return process;
}

QByteArray ServiceRecord::stopMarkText(const StopMark &mark)
{
    QByteArray text = QByteArray::number(mark.leader);
    // The time and boot are written only together, so a mark missing either is stored as the
    // leader alone and parses back with no askedAt.
    if (mark.askedAt && !mark.boot.isEmpty())
        text += ' ' + QByteArray::number(*mark.askedAt) + ' ' + mark.boot;
    return text + '\n';
}

std::optional<ServiceRecord::StopMark> ServiceRecord::parseStopMark(const QByteArray &text)
{
    const QList<QByteArray> fields = fieldsOf(text);
    // Two fields, or four or more, are refused: a mark has the leader alone or leader, time and
    // boot.
    if (fields.size() != 1 && fields.size() != 3)
        return std::nullopt;
    bool ok = false;
    StopMark mark;
    mark.leader = fields.at(0).toInt(&ok);
    if (!ok || mark.leader < 2)
        return std::nullopt;
    if (fields.size() == 3) {
        mark.askedAt = fields.at(1).toULongLong(&ok);
        mark.boot = fields.at(2);
        if (!ok)
            return std::nullopt;
    }
    return mark;
}

ServiceRecord::ServiceRecord(UniqueFd folder, const QUuid &serviceId)
    : m_folder(std::move(folder)), m_recordName(fileName(serviceId, recordSuffix)),
      m_stopMarkName(fileName(serviceId, stopMarkSuffix)), m_shownName(fileName(serviceId, shownSuffix)),
      m_fixName(fileName(serviceId, fixSuffix)), m_serviceId(serviceId)
{
}

QStringList ServiceRecord::fileNames(const QUuid &serviceId)
{
    return {fileName(serviceId, recordSuffix), fileName(serviceId, stopMarkSuffix), fileName(serviceId, shownSuffix),
            fileName(serviceId, fixSuffix)};
}

QString ServiceRecord::fileName(const QUuid &serviceId, QLatin1StringView suffix)
{
    // The id is upper-cased without braces, then the suffix such as ".pid" is appended.
    return serviceId.toString(QUuid::WithoutBraces).toUpper() + suffix;
}

bool ServiceRecord::isOwnFile(const QString &name) const
{
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW makes a link under the name fail S_ISREG, so the unconditional removals
    // never unlink one.
    return ::fstatat(m_folder.get(), QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

std::optional<QByteArray> ServiceRecord::readOwn(const QString &name, qint64 largest) const
{
    const OwnFile::ReadResult read = OwnFile::readIn(m_folder.get(), name, largest);
    // Any status but ok, or an owner other than the effective user, reads as no file at all.
    if (read.status != OwnFile::ReadResult::Status::ok || read.owner != ::geteuid())
        return std::nullopt;
    return read.bytes;
}

QString ServiceRecord::writeOwn(const QString &name, const QByteArray &text, const QString &what) const
{
    AtomicFile::Failure reason;
    // pastProgramEnd asks for the file to outlast this run, so a later run can read it.
    if (AtomicFile::writeIn(m_folder.get(), name, text, u"ServiceRecord", what, AtomicFile::Lasting::pastProgramEnd,
                            &reason))
        return {};
    return ServiceFiles::failureText(reason);
}

// With flags 0, unlinkat removes only a non-directory entry.
void ServiceRecord::remove(const QString &name) const
{
    ::unlinkat(m_folder.get(), QFile::encodeName(name).constData(), 0);
}

std::optional<ServiceRecord::Process> ServiceRecord::process() const
{
    const std::optional<QByteArray> text = readOwn(m_recordName, largestFile);
    return text ? parseRecord(*text) : std::nullopt;
}

QString ServiceRecord::writeProcess(const Process &process) const
{
    return writeOwn(m_recordName, recordText(process), QStringLiteral("service process"));
}

void ServiceRecord::removeProcess() const
{
    if (isOwnFile(m_recordName))
        remove(m_recordName);
}

void ServiceRecord::removeProcessOf(const Process &process) const
{
    // Both pid and start time must match, so a reused pid with a newer start time leaves the
    // record in place.
    if (this->process() == process)
        remove(m_recordName);
}

std::optional<ServiceRecord::StopMark> ServiceRecord::stopMark() const
{
    const std::optional<QByteArray> text = readOwn(m_stopMarkName, largestFile);
    return text ? parseStopMark(*text) : std::nullopt;
}

bool ServiceRecord::hasStopMark() const
{
    return isOwnFile(m_stopMarkName);
}

QString ServiceRecord::writeStopMark(const StopMark &mark) const
{
    return writeOwn(m_stopMarkName, stopMarkText(mark), QStringLiteral("stop under way"));
}

void ServiceRecord::removeStopMark() const
{
    if (isOwnFile(m_stopMarkName))
        remove(m_stopMarkName);
}

void ServiceRecord::removeStopMarkOf(qint32 leader, std::optional<quint64> askedAt) const
{
    const std::optional<StopMark> mark = stopMark();
    // When either side lacks a time, the leader alone decides; when both have one, the times must
    // also be equal.
    if (mark && mark->leader == leader && (!mark->askedAt || !askedAt || *mark->askedAt == *askedAt))
        remove(m_stopMarkName);
}

std::optional<ShownRun> ServiceRecord::shown() const
{
    const std::optional<QByteArray> text = readOwn(m_shownName, largestShown);
    return text ? ShownRun::parse(*text, m_serviceId) : std::nullopt;
}

QString ServiceRecord::writeShown(const ShownRun &shown) const
{
    return writeOwn(m_shownName, shown.text(), QStringLiteral("service shown"));
}

void ServiceRecord::removeShownOf(const Process &process) const
{
    const std::optional<ShownRun> was = shown();
    // Matched on pid and start time like removeProcessOf, whatever else the shown run holds.
    if (was && was->pid == process.pid && was->startTime == process.startTime)
        remove(m_shownName);
}

void ServiceRecord::removeShown() const
{
    if (isOwnFile(m_shownName))
        remove(m_shownName);
}

std::optional<ServiceRecord::Process> ServiceRecord::fixCommand() const
{
    const std::optional<QByteArray> text = readOwn(m_fixName, largestFile);
    // The fix file shares the record's "<pid> <start time>" form and parser.
    return text ? parseRecord(*text) : std::nullopt;
}

QString ServiceRecord::writeFixCommand(const Process &command) const
{
    return writeOwn(m_fixName, recordText(command), QStringLiteral("fix command"));
}

void ServiceRecord::removeFixCommandOf(const Process &command) const
{
    if (fixCommand() == command)
        remove(m_fixName);
}
