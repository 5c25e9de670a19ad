/*
 * Asks for a folder or a file through the desktop's portal, falling back to Qt's own dialog when
 * the portal reports itself unavailable. Both the pending portal request and the fallback dialog
 * are direct children of the parent, found by object name. That is how ask turns down a second
 * question while one is open. The caller's callback goes to whichever path answers.
 */
#include "widgets/DesktopFileChooser.h"

#include "platform/PortalFileChooser.h"
#include "widgets/OneWindow.h"
#include "widgets/OwnFileDialog.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

namespace {

// Names by which ask finds its pending request and open dialog among the parent's direct children.
const QString portalName = QStringLiteral("file-chooser-portal");
const QString dialogName = QStringLiteral("file-chooser-dialog");

// The portal's handle of the window it should stay above; only X11's is known
// without asking the compositor.
QString windowHandle(QWidget *parent)
{
    // On other platforms the handle is empty.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return QStringLiteral("x11:") + QString::number(parent->window()->winId(), 16);
}

// "Logs (*.log *.txt)" as the portal's name and patterns.
PortalFileChooser::NameFilter portalFilter(const QString &filter)
{
    // Captures the name before the final parenthesised group and the patterns inside it. A filter
    // without that form serves as its own name, and its words become the patterns.
    static const QRegularExpression form(QStringLiteral("^(.*?)\\s*\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch match = form.match(filter);
    if (!match.hasMatch())
        return {filter, filter.split(QLatin1Char(' '), Qt::SkipEmptyParts)};
    return {match.captured(1), match.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)};
}

} // namespace

DesktopFileChooser::DesktopFileChooser(const QDBusConnection &bus, std::chrono::milliseconds portalTimeout)
    : m_bus(bus)
    , m_portalTimeout(portalTimeout)
{
}

void DesktopFileChooser::chooseFolder(QWidget *parent, const QString &title, const QString &start, Chosen chosen)
{
    ask(parent, title, start, true, {}, std::move(chosen));
}

void DesktopFileChooser::chooseFile(QWidget *parent, const QString &title, const QString &start,
                                    const QStringList &nameFilters, Chosen chosen)
{
    ask(parent, title, start, false, nameFilters, std::move(chosen));
}

QFileDialog *DesktopFileChooser::openDialog(QWidget *parent)
{
    // The fallback dialog is opened under dialogName, so this finds only a dialog this chooser
    // opened.
    return parent->findChild<QFileDialog *>(dialogName, Qt::FindDirectChildrenOnly);
}

void DesktopFileChooser::ask(QWidget *parent, const QString &title, const QString &start, bool directory,
                             const QStringList &nameFilters, Chosen chosen)
{
    // The portal's dialog is its own; while it is open a second ask waits for it.
    if (parent->findChild<PortalFileChooser *>(portalName, Qt::FindDirectChildrenOnly))
        return;
    // When raiseIfOpen reports a dialog already open, the new question is dropped.
    if (OneWindow::raiseIfOpen(parent->findChild<QFileDialog *>(dialogName, Qt::FindDirectChildrenOnly)))
        return;
    // A start that is not an existing folder (a file, a missing path) is passed on empty.
    const QString folder = !start.isEmpty() && QFileInfo(start).isDir() ? start : QString();

    PortalFileChooser::Request request{windowHandle(parent), title, folder, directory, {}};
    for (const QString &filter : nameFilters)
        request.filters.append(portalFilter(filter));

    auto *portal = new PortalFileChooser(m_bus, parent);
    portal->setObjectName(portalName);
    portal->setReplyTimeout(m_portalTimeout);
    // With parent as the context, the callback cannot run after parent is gone.
    QObject::connect(portal, &PortalFileChooser::chosen, parent, [portal, chosen](const QString &path) {
        portal->deleteLater();
        chosen(path);
    });
    // Cancelling only deletes the request; chosen never runs.
    QObject::connect(portal, &PortalFileChooser::cancelled, portal, &QObject::deleteLater);
    QObject::connect(portal, &PortalFileChooser::unavailable, parent,
                     [portal, parent, title, folder, directory, nameFilters, chosen] {
                         // deleteLater waits for the event loop, while the unparenting below takes
                         // the request out of ask's check at once.
                         portal->deleteLater();
                         // Gone at once, so the dialog is not taken for a second ask.
                         portal->setParent(nullptr);
                         // The fallback gets the same title, checked folder, mode and filters as
                         // the portal request.
                         OwnFileDialog::open(parent, dialogName, title, folder,
                                             directory ? QFileDialog::Directory : QFileDialog::ExistingFile, nameFilters,
                                             chosen);
                     });
    portal->open(request);
}
