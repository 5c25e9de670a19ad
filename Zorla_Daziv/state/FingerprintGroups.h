#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// The recurring messages of one service, grouped by fingerprint: each group
// keeps the first line's text as its sample, its subsystem and category, and
// how many lines it took. At most 250 groups are kept; one more cuts them
// back to the 200 largest (which of several groups of the same size at that
// boundary stay is not defined).
//
// A busy service with many kinds of messages adds and cuts groups all the
// time, so the groups sit side by side in one array (the cut reads their
// sizes in one sweep, and no group is allocated on its own), and a small
// open-addressed index finds a fingerprint's group. The cut rebuilds the
// index from the groups that stay instead of taking the others out one by
// one. Not thread-safe.
class FingerprintGroups
{
public:
    static constexpr int maxGroups = 250;
    static constexpr int keptGroups = 200;

    struct Group
    {
        QString fingerprint;
        QString sample;
        QString subsystem;
        QString category;
        qint64 count = 0; // 0: a free place
        size_t hash = 0;  // of the fingerprint
    };

    // Counts one line of the fingerprint's group, made with the given texts
    // when it is new; then cuts the groups back if they are too many. (The
    // fingerprint by value: a new one moves into its group.)
    void add(QString fingerprint, const QString &sample, const QString &subsystem, const QString &category);
    // The same with a fingerprint that is copied only when its group is new.
    void add(QStringView fingerprint, const QString &sample, const QString &subsystem, const QString &category);

    qsizetype size() const { return m_size; }
    // Calls `visit(const Group &)` for every group, in no defined order.
    template<typename Visit>
    void forEach(Visit visit) const
    {
        for (const Group &group : m_groups) {
            if (group.count > 0)
                visit(group);
        }
    }

private:
    // Twice the most groups there can be, a power of two: probes stay short.
    static constexpr size_t indexSize = 512;
    static_assert(indexSize >= 2 * (maxGroups + 1) && (indexSize & (indexSize - 1)) == 0);

    // Where the fingerprint's group is listed in the index, or the empty
    // slot where it would be.
    size_t slotOf(QStringView fingerprint, size_t hash) const;
    // Counts a line of the fingerprint's group and returns true when there
    // is one; else `slot` is where a new group is listed.
    bool counted(QStringView fingerprint, size_t hash, size_t &slot);
    void insert(size_t slot, Group group);
    void cut();
    void rebuildIndex();

    std::vector<Group> m_groups;    // at most maxGroups + 1 places
    std::vector<qint32> m_free;     // places of m_groups that hold no group
    std::vector<qint32> m_index;    // indexSize slots: a place in m_groups, or -1
    qsizetype m_size = 0;
};
