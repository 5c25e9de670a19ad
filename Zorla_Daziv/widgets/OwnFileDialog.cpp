#include "widgets/OwnFileDialog.h"

#include "widgets/LeftToRight.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QSplitter>
#include <QAbstractItemView>
#include <QEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {

// Draws the dialog's folder menu as Qt does, but its path left to right: Qt
// lays the text out in the application's direction, whatever the menu's.
class PathMenuPainter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *combo = qobject_cast<QComboBox *>(watched);
        if (!combo || event->type() != QEvent::Paint)
            return false;
        QStylePainter painter(combo);
        LeftToRight::keep(&painter);
        painter.setPen(combo->palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.frame = true;
        option.subControls = QStyle::SC_All;
        option.currentIcon = combo->itemIcon(combo->currentIndex());
        option.iconSize = combo->iconSize();
        if (combo->view()->isVisible())
            option.state |= QStyle::State_On;
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        const int room = field.width() - option.iconSize.width() - 4;
        option.currentText = LeftToRight::isolated(option.fontMetrics.elidedText(combo->currentText(), Qt::ElideMiddle, room));
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        return true;
    }
};

// Widens the list of places to its longest name, as far as half the dialog.
void showPlacesWhole(QFileDialog *dialog)
{
    auto *splitter = dialog->findChild<QSplitter *>(QStringLiteral("splitter"));
    auto *places = dialog->findChild<QListView *>(QStringLiteral("sidebar"));
    if (!splitter || !places || splitter->count() != 2)
        return;
    QList<int> sizes = splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const int wanted = std::min(total / 2, places->sizeHintForColumn(0) + 2 * places->frameWidth() + 8);
    if (wanted <= sizes.value(0))
        return;
    splitter->setSizes({wanted, total - wanted});
}

} // namespace

namespace OwnFileDialog {

QFileDialog *open(QWidget *parent, const QString &objectName, const QString &title, const QString &start,
                  QFileDialog::FileMode mode, const QStringList &nameFilters,
                  std::function<void(const QString &path)> chosen)
{
    auto *dialog = new QFileDialog(parent, title);
    dialog->setObjectName(objectName);
    // Qt's own dialog, not the desktop's: drawn in our style, its texts from
    // our tables.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!nameFilters.isEmpty())
        dialog->setNameFilters(nameFilters);
    dialog->setDirectory(!start.isEmpty() && QFileInfo(start).isDir() ? start : QDir::homePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    fit(dialog);
    QObject::connect(dialog, &QFileDialog::fileSelected, parent, [chosen = std::move(chosen)](const QString &path) {
        if (!path.isEmpty())
            chosen(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    });
    dialog->open();
    showPlacesWhole(dialog);
    return dialog;
}

void fit(QFileDialog *dialog)
{
    // A window takes the application's direction, which follows the language.
    dialog->setLayoutDirection(QGuiApplication::layoutDirection());
    // A path reads as written: in a right-to-left line its leading "/" would
    // land at the far end.
    // Size, kind and date whole, in any language and date format: Qt gives
    // them fixed widths.
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *model = dialog->findChild<QFileSystemModel *>(QStringLiteral("qt_filesystem_model"));
    if (view && model) {
        QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [view] {
            for (int column = 1; column < view->header()->count(); ++column)
                view->resizeColumnToContents(column);
        });
    }
    if (auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        LeftToRight::keep(field);
    auto *menu = dialog->findChild<QComboBox *>(QStringLiteral("lookInCombo"));
    const QString painterName = QStringLiteral("path-menu-painter");
    if (menu && !menu->findChild<QObject *>(painterName, Qt::FindDirectChildrenOnly)) {
        LeftToRight::keep(menu);
        auto *painter = new PathMenuPainter(menu);
        painter->setObjectName(painterName);
        menu->installEventFilter(painter);
    }
}

} // namespace OwnFileDialog
