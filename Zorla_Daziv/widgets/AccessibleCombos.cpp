#include "widgets/AccessibleCombos.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QItemSelectionModel>

namespace AccessibleCombos {

namespace {

constexpr char watchedModel[] = "zorlaChoosesOnSelect";

// Takes an item selected in an open list without becoming its current item
// as the choice: the keys and the pointer move the current item with the
// selection, a screen reader's select action moves the selection alone.
void chooseOnSelect(QComboBox *combo)
{
    QItemSelectionModel *selection = combo->view()->selectionModel();
    if (!selection || selection->property(watchedModel).toBool())
        return;
    selection->setProperty(watchedModel, true);
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, combo, [combo, selection](const QItemSelection &selected) {
        const QModelIndexList indexes = selected.indexes();
        if (indexes.isEmpty() || !combo->view()->isVisible() || indexes.constFirst() == selection->currentIndex())
            return;
        const int row = indexes.constFirst().row();
        combo->hidePopup();
        combo->setCurrentIndex(row);
        Q_EMIT combo->activated(row);
        Q_EMIT combo->textActivated(combo->itemText(row));
    });
}

} // namespace

void shown(QWidget *widget)
{
    // The list opens as a window of its own, a child of the combo box.
    auto *combo = widget->isWindow() ? qobject_cast<QComboBox *>(widget->parentWidget()) : nullptr;
    if (combo && combo->view() && combo->view()->window() == widget)
        chooseOnSelect(combo);
}

} // namespace AccessibleCombos
