#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <functional>

// Qt's file dialog drawn by the program itself (not the desktop's), so its
// texts come from the program's tables and its style is ours; laid out in
// the language's direction, with paths kept as written.
namespace OwnFileDialog {

// Opens the dialog, modal to `parent`'s window and deleted on close, named
// `objectName` among `parent`'s children. `chosen` gets the cleaned absolute
// path of what the user picked.
QFileDialog *open(QWidget *parent, const QString &objectName, const QString &title, const QString &start,
                  QFileDialog::FileMode mode, const QStringList &nameFilters,
                  std::function<void(const QString &path)> chosen);

// Fits a made dialog to the current language's direction and texts (called
// once, by open()).
void fit(QFileDialog *dialog);

} // namespace OwnFileDialog
