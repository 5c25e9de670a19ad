/*
 * Checks RecordList<Command> edits and reads. Each edits row starts from a, b, a2, where a2 shares
 * a's id, and attaches a Recorder only after that first assign. It then makes one edit and
 * compares the names left, the signals in order, the ids they carried and the value the edit
 * returned. readsInPlace checks lookups by id, sorting by order, and that reads hand out
 * references into the list's own storage.
 */
#include "common/TestMain.h"
#include "state/Command.h"
#include "state/RecordList.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The id defaults to a fresh random one, so two records share an id only when one is passed in, as
// a2 takes a's.
Command command(const QString &name, qint64 order = 0, QUuid id = QUuid::createUuid())
{
    Command c;
    c.id = id;
    c.name = name;
    c.order = order;
    return c;
}

QStringList namesOf(const RecordList<Command> &list)
{
    QStringList names;
    for (const Command &c : list)
        names << c.name;
    return names;
}

// Every signal of one list, in the order it came.
struct Recorder
{
    // Each lambda uses the list as its context object. changed carries no id, so ids gains an
    // entry only for added, replaced and removed, while events keeps all four kinds in arrival
    // order.
    explicit Recorder(RecordList<Command> &list)
    {
        QObject::connect(&list, &RecordListSignals::changed, &list, [this] { events << QStringLiteral("changed"); });
        QObject::connect(&list, &RecordListSignals::added, &list, [this](const QUuid &id) { record("added", id); });
        QObject::connect(&list, &RecordListSignals::replaced, &list, [this](const QUuid &id) { record("replaced", id); });
        QObject::connect(&list, &RecordListSignals::removed, &list, [this](const QUuid &id) { record("removed", id); });
    }
    // The comma operator appends to both lists in one statement.
    void record(const char *what, const QUuid &id) { events << QString::fromLatin1(what), ids << id; }
    QStringList events;
    QList<QUuid> ids;
};

} // namespace

class TestRecordList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void edits_data();
    void edits();
    void readsInPlace();
};

void TestRecordList::edits_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QStringList>("names");  // after the edit, starting from a, b, a2 (a2 shares a's id)
    QTest::addColumn<QStringList>("events"); // signals of the edit, in order
    QTest::addColumn<qsizetype>("answer");   // what the edit answered, -1 for nothing
    // The order of signals differs by edit: append sends changed before added, replace sends
    // replaced before changed, and remove sends changed before removed.
    QTest::newRow("append") << "append" << QStringList{"a", "b", "a2", "c"} << QStringList{"changed", "added"}
                            << qsizetype(-1);
    // replace overwrites only the first record with the id, so a becomes A and a2 stays. An
    // unknown id changes nothing, sends nothing and answers false.
    QTest::newRow("replace overwrites the first with the id")
        << "replace" << QStringList{"A", "b", "a2"} << QStringList{"replaced", "changed"} << qsizetype(1);
    QTest::newRow("replace of an unknown id") << "replace stranger" << QStringList{"a", "b", "a2"} << QStringList{}
                                              << qsizetype(0);
    // remove answers the number of records it took out: a and a2 share an id, so 2.
    QTest::newRow("remove takes every record with the id")
        << "remove" << QStringList{"b"} << QStringList{"changed", "removed"} << qsizetype(2);
    // The id is read from the record that goes: it must still name it once gone.
    QTest::newRow("remove with an id read from the list itself")
        << "remove own" << QStringList{"b"} << QStringList{"changed", "removed"} << qsizetype(2);
    QTest::newRow("remove of an unknown id") << "remove stranger" << QStringList{"a", "b", "a2"} << QStringList{}
                                             << qsizetype(0);
    // Sorted by order the list reads b, a2, a; the first of those goes last.
    QTest::newRow("move renumbers by order") << "move" << QStringList{"a2", "a", "b"} << QStringList{"changed"}
                                             << qsizetype(1);
    // Moving to the same index changes nothing, sends no signal and answers false.
    QTest::newRow("move to the same place") << "move nowhere" << QStringList{"a", "b", "a2"} << QStringList{}
                                            << qsizetype(0);
    // assign sends changed even when it puts back the same records.
    QTest::newRow("assign always counts") << "assign" << QStringList{"a", "b", "a2"} << QStringList{"changed"}
                                          << qsizetype(-1);
}

void TestRecordList::edits()
{
    QFETCH(QString, edit);
    QFETCH(QStringList, names);
    QFETCH(QStringList, events);
    QFETCH(qsizetype, answer);

    RecordList<Command> list;
    // The orders a = 2, b = 0 and a2 = 1 make the sorted reading b, a2, a that the move row relies
    // on.
    const Command a = command(QStringLiteral("a"), 2);
    const Command b = command(QStringLiteral("b"), 0);
    const Command a2 = command(QStringLiteral("a2"), 1, a.id);
    list.assign({a, b, a2});
    // Attached after assign, so the setup's own signals are not recorded.
    Recorder recorder(list);

    qsizetype answered = -1;
    if (edit == QLatin1String("append"))
        list.append(command(QStringLiteral("c")));
    else if (edit == QLatin1String("replace"))
        answered = list.replace(command(QStringLiteral("A"), 2, a.id)) ? 1 : 0;
    else if (edit == QLatin1String("replace stranger"))
        answered = list.replace(command(QStringLiteral("x"))) ? 1 : 0;
    else if (edit == QLatin1String("remove"))
        answered = list.remove(a.id);
    else if (edit == QLatin1String("remove own"))
        answered = list.remove(list.at(0).id);
    else if (edit == QLatin1String("remove stranger"))
        answered = list.remove(QUuid::createUuid());
    else if (edit == QLatin1String("move"))
        answered = list.move(0, 2) ? 1 : 0;
    else if (edit == QLatin1String("move nowhere"))
        answered = list.move(1, 1) ? 1 : 0;
    else if (edit == QLatin1String("assign"))
        list.assign(list.all());

    // After move, every order equals its index: a2 0, a 1, b 2.
    if (edit == QLatin1String("move")) {
        for (qsizetype i = 0; i < list.size(); ++i)
            QCOMPARE(list.at(i).order, qint64(i));
    }
    QCOMPARE(namesOf(list), names);
    QCOMPARE(recorder.events, events);
    // Every id signal names a's id, except for append, where it names c, the record now last.
    for (const QUuid &id : std::as_const(recorder.ids))
        QCOMPARE(id, edit == QLatin1String("append") ? list.all().constLast().id : a.id);
    QCOMPARE(answered, answer);
}

void TestRecordList::readsInPlace()
{
    RecordList<Command> list;
    const Command a = command(QStringLiteral("a"), 5);
    const Command b = command(QStringLiteral("b"), 1);
    list.assign({a, b});
    QCOMPARE(list.indexOf(b.id), qsizetype(1));
    QCOMPARE(list.indexOf(QUuid::createUuid()), qsizetype(-1));
    QVERIFY(list.contains(a.id));
    QCOMPARE(list.find(a.id), std::optional<Command>(a));
    QVERIFY(!list.find(QUuid::createUuid()));
    // assign keeps the given order a, b, while sortedByOrder returns b (order 1) before a (order
    // 5).
    QCOMPARE(list.sortedByOrder(), (QList<Command>{b, a}));
    QCOMPARE(list.all(), (QList<Command>{a, b})); // sorting a copy leaves the list
    // The same storage every time: readers may hold a reference across reads.
    QCOMPARE(&list.all(), &list.all());
    QCOMPARE(&list.at(0), &list.all().at(0));
}

ZORLA_TEST(TestRecordList)
#include "tst_RecordList.moc"
