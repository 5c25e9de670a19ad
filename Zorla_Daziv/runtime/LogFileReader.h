#pragma once

#include "runtime/OutputHandoff.h"

#include <QObject>
#include <QString>

#include <memory>

class FileChangeHub;
class LocalFileTail;

// A followed log file as the capture thread reads it: the lines of each read
// put into the handoff in file order, ready() when the handoff's next stage
// is to be told. Nothing more is read while the handoff is full: the file
// keeps what was not read yet. Made on the main thread and then moved to
// the capture thread with its tail; it goes by deleteLater(), and its file
// and watch close there.
class LogFileReader : public QObject
{
    Q_OBJECT
public:
    // Null when the file is missing or cannot be opened. Its watch is one
    // of `changes`' (none: an inotify instance of its own).
    static LogFileReader *open(const QString &path, std::shared_ptr<OutputHandoff> handoff,
                               std::shared_ptr<FileChangeHub> changes = {});

    // Where the tail began: what lies before it was not read.
    qint64 startPosition() const { return m_startPosition; }

Q_SIGNALS:
    void ready();

private:
    LogFileReader(std::shared_ptr<OutputHandoff> handoff);

    std::shared_ptr<OutputHandoff> m_handoff;
    qint64 m_startPosition = 0;
};
