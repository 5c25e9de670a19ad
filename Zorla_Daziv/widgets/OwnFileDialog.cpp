#include "widgets/OwnFileDialog.h"

#include "widgets/LeftToRight.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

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
    return dialog;
}

void fit(QFileDialog *dialog)
{
    // A window takes the application's direction, which follows the language.
    dialog->setLayoutDirection(QGuiApplication::layoutDirection());
    // A path reads as written: in a right-to-left line its leading "/" would
    // land at the far end.
    for (const char *name : {"lookInCombo", "fileNameEdit"}) {
        if (auto *widget = dialog->findChild<QWidget *>(QLatin1String(name)))
            LeftToRight::keep(widget);
    }
}

} // namespace OwnFileDialog
