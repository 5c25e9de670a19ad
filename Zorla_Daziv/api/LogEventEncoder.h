#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct LogEntry;

// Writes the live log streams' events ("event: log\ndata: <compact JSON>\n\n",
// the bytes LogsRoutes::eventText gives) straight into a buffer: the feed
// encodes every appended line, and building a JSON document for each costs
// more than the rest of its way to the clients. Lines of one second share
// their time text. Messages outside plain ASCII take LogsRoutes::eventText.
class LogEventEncoder
{
public:
    void append(QByteArray &out, const LogEntry &entry);

private:
    const QByteArray &timeText(const LogEntry &entry);

    std::optional<qint64> m_second; // of m_time
    QByteArray m_time;
};
