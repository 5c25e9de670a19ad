#pragma once

#include "widgets/PillButton.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>

// A compact pull-down that picks a set of ids out of named items, for
// filtering a list; an empty set filters nothing. The button says what is
// picked (all, one item's label or a count) and is tinted while a filter is
// on; the menu offers select or deselect all, show all, and one check entry
// per item. It owns nothing: the selection is read and written through the
// host's functions, and the menu is made from the current items each time
// it opens.
class MultiSelectFilterMenu : public PillButton
{
    Q_OBJECT
public:
    struct Item {
        QUuid id;
        QString label;
    };
    using Selection = std::function<QSet<QUuid>()>;
    using SetSelection = std::function<void(const QSet<QUuid> &)>;
    using Items = std::function<QList<Item>()>;

    MultiSelectFilterMenu(const QString &title, Selection selection, SetSelection setSelection, Items items,
                          QWidget *parent = nullptr);

    // The button's text for the current selection and items.
    QString displayTitle() const;
    // Follows a change of the selection or the items.
    void refresh();

private:
    void fillMenu();

    QString m_title;
    Selection m_selection;
    SetSelection m_setSelection;
    Items m_items;
};
