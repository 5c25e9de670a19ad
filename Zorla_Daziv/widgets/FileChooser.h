#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Asks the user for one folder or one file. Panes go through this, so tests
// answer without a dialog. `chosen` runs once with the absolute path, and
// not at all when the user cancels or `parent` goes first (the question
// belongs to it).
class FileChooser
{
public:
    using Chosen = std::function<void(const QString &path)>;

    virtual ~FileChooser() = default;
    // `start` empty: the chooser's own choice.
    virtual void chooseFolder(QWidget *parent, const QString &title, const QString &start, Chosen chosen) = 0;
    // `nameFilters` empty: any file. Each is written "Name (*.a *.b)".
    virtual void chooseFile(QWidget *parent, const QString &title, const QString &start, const QStringList &nameFilters,
                            Chosen chosen) = 0;
};
