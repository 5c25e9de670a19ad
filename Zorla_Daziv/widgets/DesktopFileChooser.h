#pragma once

#include "widgets/FileChooser.h"

#include <QDBusConnection>

class QFileDialog;

#include <chrono>

// The desktop's own file chooser (through its portal on `bus`), in the
// desktop's language and looks; where no portal takes the question, Qt's
// dialog in the program's language (OwnFileDialog). One question at a time
// per parent: asked again, an open dialog of ours comes forward.
class DesktopFileChooser : public FileChooser
{
public:
    explicit DesktopFileChooser(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                std::chrono::milliseconds portalTimeout = std::chrono::seconds(5));

    void chooseFolder(QWidget *parent, const QString &title, const QString &start, Chosen chosen) override;
    void chooseFile(QWidget *parent, const QString &title, const QString &start, const QStringList &nameFilters,
                    Chosen chosen) override;

    // Qt's dialog this chooser has open for `parent`, null when none is.
    static QFileDialog *openDialog(QWidget *parent);

private:
    void ask(QWidget *parent, const QString &title, const QString &start, bool directory, const QStringList &nameFilters,
             Chosen chosen);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_portalTimeout;
};
