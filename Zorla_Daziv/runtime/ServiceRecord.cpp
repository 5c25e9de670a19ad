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

// Both files are a line of a few numbers; anything longer is not one.
constexpr qint64 largestFile = 256;

QList<QByteArray> fieldsOf(const QByteArray &text)
{
    return text.simplified().split(' ');
}

} // namespace

QByteArray ServiceRecord::recordText(const Process &process)
{
    return QByteArray::number(process.pid) + ' ' + QByteArray::number(process.startTime) + '\n';
}

std::optional<ServiceRecord::Process> ServiceRecord::parseRecord(const QByteArray &text)
{
    const QList<QByteArray> fields = fieldsOf(text);
    if (fields.size() != 2)
        return std::nullopt;
    bool pidOk = false, timeOk = false;
    const Process process{fields.at(0).toInt(&pidOk), fields.at(1).toULongLong(&timeOk)};
    if (!pidOk || !timeOk || process.pid < 2)
        return std::nullopt;
    return process;
}

QByteArray ServiceRecord::stopMarkText(const StopMark &mark)
{
    QByteArray text = QByteArray::number(mark.leader);
    if (mark.askedAt && !mark.boot.isEmpty())
        text += ' ' + QByteArray::number(*mark.askedAt) + ' ' + mark.boot;
    return text + '\n';
}

std::optional<ServiceRecord::StopMark> ServiceRecord::parseStopMark(const QByteArray &text)
{
    const QList<QByteArray> fields = fieldsOf(text);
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
    : m_folder(std::move(folder)), m_recordName(fileName(serviceId, QLatin1StringView(".pid"))),
      m_stopMarkName(fileName(serviceId, QLatin1StringView(".stop")))
{
}

QString ServiceRecord::fileName(const QUuid &serviceId, QLatin1StringView suffix)
{
    return serviceId.toString(QUuid::WithoutBraces).toUpper() + suffix;
}

bool ServiceRecord::isOwnFile(const QString &name) const
{
    struct stat info {};
    return ::fstatat(m_folder.get(), QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

std::optional<QByteArray> ServiceRecord::readOwn(const QString &name) const
{
    const OwnFile::ReadResult read = OwnFile::readIn(m_folder.get(), name, largestFile);
    if (read.status != OwnFile::ReadResult::Status::ok || read.owner != ::geteuid())
        return std::nullopt;
    return read.bytes;
}

void ServiceRecord::remove(const QString &name) const
{
    ::unlinkat(m_folder.get(), QFile::encodeName(name).constData(), 0);
}

std::optional<ServiceRecord::Process> ServiceRecord::process() const
{
    const std::optional<QByteArray> text = readOwn(m_recordName);
    return text ? parseRecord(*text) : std::nullopt;
}

QString ServiceRecord::writeProcess(const Process &process) const
{
    AtomicFile::Failure reason;
    if (AtomicFile::writeIn(m_folder.get(), m_recordName, recordText(process), u"ServiceRecord",
                            QStringLiteral("service process"), AtomicFile::Lasting::pastProgramEnd, &reason))
        return {};
    return ServiceFiles::failureText(reason);
}

void ServiceRecord::removeProcess() const
{
    if (isOwnFile(m_recordName))
        remove(m_recordName);
}

void ServiceRecord::removeProcessOf(const Process &process) const
{
    if (this->process() == process)
        remove(m_recordName);
}

std::optional<ServiceRecord::StopMark> ServiceRecord::stopMark() const
{
    const std::optional<QByteArray> text = readOwn(m_stopMarkName);
    return text ? parseStopMark(*text) : std::nullopt;
}

bool ServiceRecord::hasStopMark() const
{
    return isOwnFile(m_stopMarkName);
}

QString ServiceRecord::writeStopMark(const StopMark &mark) const
{
    AtomicFile::Failure reason;
    if (AtomicFile::writeIn(m_folder.get(), m_stopMarkName, stopMarkText(mark), u"ServiceRecord",
                            QStringLiteral("stop under way"), AtomicFile::Lasting::pastProgramEnd, &reason))
        return {};
    return ServiceFiles::failureText(reason);
}

void ServiceRecord::removeStopMark() const
{
    if (isOwnFile(m_stopMarkName))
        remove(m_stopMarkName);
}

void ServiceRecord::removeStopMarkOf(qint32 leader, std::optional<quint64> askedAt) const
{
    const std::optional<StopMark> mark = stopMark();
    if (mark && mark->leader == leader && (!mark->askedAt || !askedAt || *mark->askedAt == *askedAt))
        remove(m_stopMarkName);
}
