#pragma once

#include "platform/UniqueFd.h"
#include "runtime/ShownRun.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The small files beside a service's kept output that let a later run of
// the program find what this one started: "<id>.pid" names the process (its
// pid and start time) while it runs, or while a stop still ends what is left
// of its group, "<id>.stop" marks that stop (the group's leader, and when
// and in which boot the end was asked), "<id>.shown" how the service was
// shown while that process was held (ShownRun), and "<id>.fix" names the
// shell of a fix's command (as "<id>.pid" does) until its group has ended.
// A file is believed only when it is a
// regular file of this user's (one another user put in the folder says
// nothing the program wrote); it is written atomically and, by an end, removed
// only while it still says what was written for that process or stop: a later
// start of the service may have written its own under the same names
// meanwhile. Every file is reached through the output folder as it was opened,
// without following a link.
class ServiceRecord
{
public:
    struct Process {
        qint32 pid = 0;
        quint64 startTime = 0; // the kernel's clock of start times
        bool operator==(const Process &) const = default;
    };

    struct StopMark {
        qint32 leader = 0;
        // When the stop asked, and the boot that clock counts in: both, or
        // neither where they could not be read.
        std::optional<quint64> askedAt;
        QByteArray boot;
        bool operator==(const StopMark &) const = default;
    };

    // What the files hold, read by every later version of the program (one
    // may take up a service this one started): "<pid> <start time>\n" and
    // "<leader> <asked at> <boot id>\n", or "<leader>\n".
    static QByteArray recordText(const Process &process);
    static std::optional<Process> parseRecord(const QByteArray &text);
    static QByteArray stopMarkText(const StopMark &mark);
    static std::optional<StopMark> parseStopMark(const QByteArray &text);

    ServiceRecord(UniqueFd folder, const QUuid &serviceId);

    // The output folder, for the files that live beside these.
    int folder() const { return m_folder.get(); }
    // "<ID><suffix>", the service's id upper-case.
    static QString fileName(const QUuid &serviceId, QLatin1StringView suffix);

    std::optional<Process> process() const;
    // Why it could not be written (a full disk, the folder gone); empty once
    // it is in place.
    [[nodiscard]] QString writeProcess(const Process &process) const;
    // A record of this user's goes, whatever it holds.
    void removeProcess() const;
    // Only while it still names `process`.
    void removeProcessOf(const Process &process) const;

    std::optional<StopMark> stopMark() const;
    // A mark of this user's is there, whatever it holds.
    bool hasStopMark() const;
    // As writeProcess.
    [[nodiscard]] QString writeStopMark(const StopMark &mark) const;
    void removeStopMark() const;
    // Only while it still marks the stop of `leader`'s group asked at
    // `askedAt` (where both know when).
    void removeStopMarkOf(qint32 leader, std::optional<quint64> askedAt) const;

    // What a run showed, whichever process it names.
    std::optional<ShownRun> shown() const;
    // As writeProcess.
    [[nodiscard]] QString writeShown(const ShownRun &shown) const;
    // Only while it names `process`.
    void removeShownOf(const Process &process) const;
    // One of this user's goes, whatever it holds.
    void removeShown() const;
    // The names of every file of the service kept here: its record, its
    // stop mark, what was shown and its fix's command.
    static QStringList fileNames(const QUuid &serviceId);

    // The shell of a fix's command, written as the process is.
    std::optional<Process> fixCommand() const;
    [[nodiscard]] QString writeFixCommand(const Process &command) const;
    // Only while it still names `command`.
    void removeFixCommandOf(const Process &command) const;

private:
    bool isOwnFile(const QString &name) const;
    std::optional<QByteArray> readOwn(const QString &name, qint64 largest) const;
    // Written atomically to outlive the program; why it could not be, as
    // the user is told, else empty.
    [[nodiscard]] QString writeOwn(const QString &name, const QByteArray &text, const QString &what) const;
    // Removes `name` from the folder: the callers have judged it theirs.
    void remove(const QString &name) const;

    UniqueFd m_folder;
    QString m_recordName;
    QString m_stopMarkName;
    QString m_shownName;
    QString m_fixName;
    QUuid m_serviceId;
};
