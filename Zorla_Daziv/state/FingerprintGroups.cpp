#include "state/FingerprintGroups.h"

#include <QHashSeed>
#include <QVarLengthArray>

#include <algorithm>
#include <functional>

namespace {

size_t hashOf(QStringView fingerprint)
{
    // Seeded like Qt's own tables: with a seed Qt hashes with the processor's
    // AES instructions where it can, without one it takes a far slower hash.
    return qHash(fingerprint, QHashSeed::globalSeed());
}

} // namespace

size_t FingerprintGroups::slotOf(QStringView fingerprint, size_t hash) const
{
    size_t slot = hash & (indexSize - 1);
    for (;;) {
        const qint32 place = m_index[slot];
        if (place < 0)
            return slot;
        const Group &group = m_groups[size_t(place)];
        if (group.hash == hash && group.fingerprint == fingerprint)
            return slot;
        slot = (slot + 1) & (indexSize - 1);
    }
}

bool FingerprintGroups::counted(QStringView fingerprint, size_t hash, size_t &slot)
{
    if (m_index.empty()) {
        m_index.assign(indexSize, -1);
        m_groups.reserve(maxGroups + 1);
    }
    slot = slotOf(fingerprint, hash);
    if (m_index[slot] < 0)
        return false;
    ++m_groups[size_t(m_index[slot])].count;
    return true;
}

void FingerprintGroups::add(QString fingerprint, const QString &sample, const QString &subsystem,
                            const QString &category)
{
    const size_t hash = hashOf(fingerprint);
    size_t slot = 0;
    if (!counted(fingerprint, hash, slot))
        insert(slot, Group{std::move(fingerprint), sample, subsystem, category, 1, hash});
}

void FingerprintGroups::add(QStringView fingerprint, const QString &sample, const QString &subsystem,
                            const QString &category)
{
    const size_t hash = hashOf(fingerprint);
    size_t slot = 0;
    if (counted(fingerprint, hash, slot))
        return;
    // A free place keeps the memory of the fingerprint it held: a service
    // of many kinds of message adds and cuts groups all the time.
    QString text = m_free.empty() ? QString() : std::move(m_groups[size_t(m_free.back())].fingerprint);
    text.resize(fingerprint.size());
    std::copy(fingerprint.begin(), fingerprint.end(), text.begin());
    insert(slot, Group{std::move(text), sample, subsystem, category, 1, hash});
}

void FingerprintGroups::insert(size_t slot, Group group)
{
    if (m_free.empty()) {
        m_index[slot] = qint32(m_groups.size());
        m_groups.push_back(std::move(group));
    } else {
        m_index[slot] = m_free.back();
        m_free.pop_back();
        m_groups[size_t(m_index[slot])] = std::move(group);
    }
    if (++m_size > maxGroups)
        cut();
}

// Keeps the keptGroups largest groups. Which of several groups with the
// count at the boundary stay is not defined.
void FingerprintGroups::cut()
{
    QVarLengthArray<qint64, maxGroups + 1> counts;
    forEach([&counts](const Group &group) { counts.append(group.count); });
    const auto nth = counts.begin() + (keptGroups - 1);
    std::nth_element(counts.begin(), nth, counts.end(), std::greater<qint64>());
    const qint64 threshold = *nth;
    qsizetype equalKept =
        keptGroups - std::count_if(counts.begin(), counts.end(), [threshold](qint64 c) { return c > threshold; });
    for (size_t place = 0; place < m_groups.size(); ++place) {
        const qint64 c = m_groups[place].count;
        if (c == 0 || c > threshold || (c == threshold && equalKept-- > 0))
            continue;
        // Freed but for its fingerprint's memory, which a new group reuses.
        Group &group = m_groups[place];
        group.fingerprint.resize(0);
        group.sample = QString();
        group.subsystem = QString();
        group.category = QString();
        group.count = 0;
        m_free.push_back(qint32(place));
        --m_size;
    }
    rebuildIndex();
}

void FingerprintGroups::rebuildIndex()
{
    std::fill(m_index.begin(), m_index.end(), -1);
    for (size_t place = 0; place < m_groups.size(); ++place) {
        const Group &group = m_groups[place];
        if (group.count == 0)
            continue;
        size_t slot = group.hash & (indexSize - 1);
        while (m_index[slot] >= 0)
            slot = (slot + 1) & (indexSize - 1);
        m_index[slot] = qint32(place);
    }
}
