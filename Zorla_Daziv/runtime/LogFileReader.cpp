/*
 * Ties a LocalFileTail to an OutputHandoff: each block of lines the tail reads is put into the
 * handoff, and reading pauses while the handoff is full.
 */
#include "runtime/LogFileReader.h"

#include "runtime/LocalFileTail.h"

LogFileReader::LogFileReader(std::shared_ptr<OutputHandoff> handoff) : m_handoff(std::move(handoff)) {}

LogFileReader *LogFileReader::open(const QString &path, std::shared_ptr<OutputHandoff> handoff,
                                   std::shared_ptr<FileChangeHub> changes)
{
    auto *reader = new LogFileReader(std::move(handoff));
    LocalFileTail *tail = LocalFileTail::openForLines(
        path,
        [reader](const QStringList &lines) {
            // ready() only when put returns true; the tail is the reader's child, so both go
            // together.
            if (reader->m_handoff->put({OutputHandoff::Event::Kind::lines, lines, 0, {}}))
                Q_EMIT reader->ready();
        },
        reader, std::move(changes));
    if (!tail) {
        delete reader;
        return nullptr;
    }
    tail->setPauseWhile([handoff = reader->m_handoff] { return handoff->isFull(); });
    reader->m_startPosition = tail->startPosition();
    return reader;
}
