#pragma once

#include <QHash>
#include <QtGlobal>

#include <map>
#include <utility>

// The API's open connections: which came from the local network, in what
// order they were accepted and which have not begun their request yet.
//
// Only a connection that has not begun may give way to a new client, so the
// search for one asks only those, oldest first, and stops at the first that
// is silent: a table busy with requests costs a new client no look at any of
// them, and the cost of a request never grows with the connections open.
// `Connection` is only a key here; nothing is called on it.
template <typename Connection>
class ConnectionTable
{
public:
    struct Entry {
        bool lan = false;         // the client is on the local network
        quint64 serial = 0;       // the order of acceptance
        qint64 acceptedAtMs = 0;  // on the caller's clock
    };

    void add(Connection *connection, bool lan, qint64 acceptedAtMs)
    {
        const Entry entry{lan, ++m_accepted, acceptedAtMs};
        m_entries.insert(connection, entry);
        m_waiting.emplace(entry.serial, connection);
        if (lan)
            ++m_lanCount;
    }

    // The connection's first bytes came: from now on it never gives way.
    void markBegun(Connection *connection)
    {
        if (const auto found = m_entries.constFind(connection); found != m_entries.cend())
            m_waiting.erase(found->serial);
    }

    // False when it was not in the table.
    bool remove(Connection *connection)
    {
        const auto found = m_entries.constFind(connection);
        if (found == m_entries.cend())
            return false;
        m_waiting.erase(found->serial);
        if (found->lan)
            --m_lanCount;
        m_entries.erase(found);
        return true;
    }

    bool contains(Connection *connection) const { return m_entries.contains(connection); }
    int size() const { return int(m_entries.size()); }
    int lanCount() const { return m_lanCount; }
    // Connections that have not begun their request.
    int waitingCount() const { return int(m_waiting.size()); }

    // The oldest connection that has not begun its request and for which
    // `silent(connection)` holds (only one of the local network when
    // `lanOnly`), with its entry; {nullptr, nullptr} when there is none.
    // `silent` is asked of no connection that has begun, and of none after
    // the first that holds.
    template <typename Silent>
    std::pair<Connection *, const Entry *> oldestSilent(bool lanOnly, Silent &&silent) const
    {
        for (const auto &[serial, connection] : m_waiting) {
            const Entry &entry = *m_entries.constFind(connection);
            if ((lanOnly && !entry.lan) || !silent(connection))
                continue;
            return {connection, &entry};
        }
        return {nullptr, nullptr};
    }

private:
    QHash<Connection *, Entry> m_entries;
    // The connections that have not begun, by serial: the oldest first.
    std::map<quint64, Connection *> m_waiting;
    quint64 m_accepted = 0;
    int m_lanCount = 0;
};
