#pragma once

#include <QList>
#include <QObject>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <optional>

// The signals of one record list. Qt signals cannot live in a template, so
// every RecordList<T> derives from this; each list is its own object, and a
// view connects to the list it shows and hears nothing of the others.
//
// Every edit emits `changed`, with the list already settled. `added` and
// `removed` follow it, for the rules that tie lists together; `replaced`
// comes just before it, so that what mirrors a list (the services' run
// states) takes the new record in the same step as its own reset.
class RecordListSignals : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
    void added(const QUuid &id);
    // A record was overwritten in place (by replace or setAt), even by an
    // equal value.
    void replaced(const QUuid &id);
    // At least one record with the id went.
    void removed(const QUuid &id);
};

// A list of records that carry a QUuid `id` (and, for move, a qint64
// `order`), kept in the order it was given. Main thread only.
//
// Getters return references into the list: read in place, do not keep
// copies of big lists (a kept copy makes the next edit detach). Ids are not
// checked for uniqueness; replace works on the first record with the id,
// remove on all of them. Assigning always counts as a change; an edit that
// finds nothing to do emits nothing.
template <typename T>
class RecordList : public RecordListSignals
{
public:
    using RecordListSignals::RecordListSignals;

    const QList<T> &all() const { return m_records; }
    // Counts the edits: the same number means the same records, so what is
    // made from them may be kept until it changes.
    quint64 revision() const { return m_revision; }
    qsizetype size() const { return m_records.size(); }
    bool isEmpty() const { return m_records.isEmpty(); }
    const T &at(qsizetype index) const { return m_records.at(index); }
    typename QList<T>::const_iterator begin() const { return m_records.cbegin(); }
    typename QList<T>::const_iterator end() const { return m_records.cend(); }

    qsizetype indexOf(const QUuid &id) const
    {
        for (qsizetype i = 0; i < m_records.size(); ++i) {
            if (m_records.at(i).id == id)
                return i;
        }
        return -1;
    }
    bool contains(const QUuid &id) const { return indexOf(id) >= 0; }
    std::optional<T> find(const QUuid &id) const
    {
        const qsizetype index = indexOf(id);
        if (index < 0)
            return std::nullopt;
        return m_records.at(index);
    }

    void append(const T &record)
    {
        const QUuid id = record.id;
        m_records.append(record);
        ++m_revision;
        Q_EMIT changed();
        Q_EMIT added(id);
    }

    // Overwrites the first record with the value's id; false when none.
    bool replace(const T &record)
    {
        const qsizetype index = indexOf(record.id);
        if (index < 0)
            return false;
        setAt(index, record);
        return true;
    }

    // Overwrites the record at `index`, which must be valid.
    void setAt(qsizetype index, const T &record)
    {
        const QUuid id = record.id;
        m_records[index] = record;
        Q_EMIT replaced(id);
        ++m_revision;
        Q_EMIT changed();
    }

    // Removes every record with the id; answers how many went. The id is a
    // copy: callers often read it from the record that goes.
    qsizetype remove(QUuid id)
    {
        const qsizetype count = m_records.removeIf([&id](const T &record) { return record.id == id; });
        if (count > 0) {
            ++m_revision;
        Q_EMIT changed();
            Q_EMIT removed(id);
        }
        return count;
    }

    // Positions count in the list stable-sorted by order. Out-of-range or
    // equal positions change nothing (false); otherwise the record moves,
    // every order is renumbered 0, 1, 2, ... and the list takes that order.
    bool move(qint64 from, qint64 to)
    {
        const qint64 count = m_records.size();
        if (from < 0 || from >= count || to < 0 || to >= count || from == to)
            return false;
        QList<T> sorted = sortedByOrder();
        T moved = sorted.takeAt(qsizetype(from));
        sorted.insert(qsizetype(to), std::move(moved));
        for (qsizetype i = 0; i < sorted.size(); ++i)
            sorted[i].order = i;
        m_records = std::move(sorted);
        ++m_revision;
        Q_EMIT changed();
        return true;
    }

    void assign(const QList<T> &records)
    {
        m_records = records;
        ++m_revision;
        Q_EMIT changed();
    }

    // The order that puts a new record after every one there is: one past
    // the highest (the highest itself when nothing is higher); 0 when empty.
    qint64 nextOrder() const
    {
        if (m_records.isEmpty())
            return 0;
        qint64 highest = std::numeric_limits<qint64>::min();
        for (const T &record : m_records)
            highest = std::max(highest, qint64(record.order));
        return highest == std::numeric_limits<qint64>::max() ? highest : highest + 1;
    }

    // A copy stable-sorted by order; the stored list stays as it is.
    QList<T> sortedByOrder() const
    {
        QList<T> sorted = m_records;
        std::stable_sort(sorted.begin(), sorted.end(), [](const T &a, const T &b) { return a.order < b.order; });
        return sorted;
    }

private:
    QList<T> m_records;
    quint64 m_revision = 0;
};
