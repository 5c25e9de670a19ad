#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

class QWidget;

// Where the keyboard goes when a pane builds its rows again. A row that
// leaves while it holds the focus stays up, out of its layout, until the
// rebuild has given the focus its new place, and only then goes: hidden
// with the focus, it would hand the focus down the chain or drop it, and a
// screen reader would hear of a control that is gone before, or instead
// of, the one that has the focus.
class RowFocus
{
public:
    explicit RowFocus(QWidget *pane);

    // Where the focus goes when the rows that held it left and none of the
    // named controls shows: the pane's Add.
    void setFallback(QWidget *fallback) { m_fallback = fallback; }

    // The name of the pane's control that has the keyboard (none when the
    // focus is elsewhere, or inside `except`), to give it back after a
    // rebuild.
    QString focusedName(const QWidget *except = nullptr) const;

    // Takes `widget` (a row, an editor) out of the pane: at once when it
    // does not hold the focus, else in settle(), once the focus moved on.
    void retire(QWidget *widget);

    // The next settle() gives the keyboard to the first of these controls
    // that shows (the row acted on, then its neighbours) instead of the one
    // that had it: a Save or an Add goes with the rebuild.
    void focusNext(const QStringList &names) { m_next = names; }

    // A row is being deleted: the next settle() gives the keyboard to the
    // same control of the row that takes its place, else of the row before,
    // else to the fallback, and tells there that `name` was deleted.
    // `rowControls` names that control of each row shown, in order; the
    // deleted row's is at `position`.
    void rowDeleted(const QStringList &rowControls, qsizetype position, const QString &name);
    // The same for the record `id` of `shown` (in the order shown, each with
    // an id and a name), whose rows name that control `prefix` and the id.
    // False, and nothing asked, when `id` is not shown.
    template <typename Record>
    bool rowDeleted(const QList<Record> &shown, const QUuid &id, const QString &prefix)
    {
        QStringList controls;
        qsizetype position = -1;
        for (const Record &record : shown) {
            if (record.id == id && position < 0)
                position = controls.size();
            controls.append(prefix + record.id.toString(QUuid::WithoutBraces));
        }
        if (position >= 0)
            rowDeleted(controls, position, shown.at(position).name);
        return position >= 0;
    }

    // After a rebuild has shown the new rows: gives the keyboard to the
    // control asked for, else back to the one named `focusName` (the
    // control that had it), else, when it was in a row that left, to the
    // fallback; tells a deletion there; then lets the retired rows go.
    void settle(const QString &focusName = {});

private:
    // `control` if it shows, is not leaving and can take the keyboard now;
    // a row's arrow turned off at either end gives its other arrow.
    QWidget *takerOf(QWidget *control) const;
    QWidget *shownControl(const QString &name) const;
    bool isLeaving(const QWidget *widget) const;

    QWidget *m_pane;
    QPointer<QWidget> m_fallback;
    QList<QPointer<QWidget>> m_leaving;
    QStringList m_next;
    QString m_told;
};
