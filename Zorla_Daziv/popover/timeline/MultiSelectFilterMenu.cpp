/*
 * Builds the filter pull-down on a pill button. The constructor ties the menu's aboutToShow to
 * fillMenu, so entries are rebuilt from the host's items and selection at each opening. The host
 * must call refresh after a change so that the label and tint follow. Every choice goes out
 * through the setter callback only; nothing here changes until the host calls refresh.
 */
#include "popover/timeline/MultiSelectFilterMenu.h"

#include "l10n/FormattedTexts.h"
#include "l10n/TextLookup.h"
#include "widgets/ChipLooks.h"
#include "widgets/MenuText.h"
#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"

#include <QMenu>

MultiSelectFilterMenu::MultiSelectFilterMenu(const QString &title, Selection selection, SetSelection setSelection,
                                             Items items, QWidget *parent)
    : PillButton(QString(), ChipLooks::menuButton(5, false, true), parent)
    , m_title(title)
    , m_selection(std::move(selection))
    , m_setSelection(std::move(setSelection))
    , m_items(std::move(items))
{
    setElidable(true);
    auto *menu = new QMenu(this);
    connect(menu, &QMenu::aboutToShow, this, &MultiSelectFilterMenu::fillMenu);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(menu);
    // Sets the first label and look, since no change has been reported yet.
    refresh();
}

QString MultiSelectFilterMenu::displayTitle() const
{
    const QSet<QUuid> selection = m_selection();
    const QList<Item> items = m_items();
    const QString title = m_title.toLower();
    // Only the numbers are compared, not which ids they are.
    if (selection.isEmpty() || selection.size() == items.size())
        return localized(QStringLiteral("filterMenu.allItems"), {title});
    // One chosen id shows that item's label; if the id matches no current item, the loop falls
    // through to the count text.
    if (selection.size() == 1) {
        for (const Item &item : items) {
            if (item.id == *selection.cbegin())
                return item.label;
        }
    }
    return L10n::filterMenuCountItems(selection.size(), title);
}

void MultiSelectFilterMenu::refresh()
{
    const QString text = displayTitle();
    if (text != label())
        setLabel(text);
    // Tinted whenever any id is chosen, even when the count equals the items and the label says
    // all.
    setLook(ChipLooks::menuButton(5, !m_selection().isEmpty(), true));
}

void MultiSelectFilterMenu::fillMenu()
{
    QMenu *entries = menu();
    // Cleared first because the same menu is refilled at each opening.
    entries->clear();
    const QSet<QUuid> selection = m_selection();
    const QList<Item> items = m_items();
    const QString title = m_title.toLower();
    const QColor tint = SystemColors::primary(palette());
    if (items.isEmpty()) {
        entries->addAction(localized(QStringLiteral("filterMenu.noItemsAvailable"), {title}))->setEnabled(false);
        return;
    }
    // The offered action follows the count: a full selection offers deselect all, anything else
    // offers select all over the items as listed at this opening.
    if (selection.size() != items.size()) {
        entries->addAction(SymbolIcon::icon(QStringLiteral("checkmark.square.fill"), tint),
                           localized(QStringLiteral("filterMenu.selectAll")), this, [this, items] {
                               QSet<QUuid> all;
                               for (const Item &item : items)
                                   all.insert(item.id);
                               m_setSelection(all);
                           });
    } else {
        entries->addAction(SymbolIcon::icon(QStringLiteral("square"), tint), localized(QStringLiteral("filterMenu.deselectAll")),
                           this, [this] { m_setSelection({}); });
    }
    // Show all appears only for a partial selection; it empties the set just as deselect all
    // would.
    if (!selection.isEmpty() && selection.size() != items.size()) {
        entries->addAction(SymbolIcon::icon(QStringLiteral("xmark.circle"), tint),
                           localized(QStringLiteral("filterMenu.showAllClear")), this, [this] { m_setSelection({}); });
    }
    entries->addSeparator();
    for (const Item &item : items) {
        const bool chosen = selection.contains(item.id);
        QAction *action = entries->addAction(
            SymbolIcon::icon(chosen ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), tint), menuText(item.label),
            this, [this, id = item.id] {
                // Reads the selection again at click time rather than using the copy taken when
                // the menu opened, so the toggle applies to the current set.
                QSet<QUuid> next = m_selection();
                if (!next.remove(id))
                    next.insert(id);
                m_setSelection(next);
            });
        // Checkable, so a screen reader says whether it is chosen; the icon shows it.
        action->setCheckable(true);
        action->setChecked(chosen);
    }
}
