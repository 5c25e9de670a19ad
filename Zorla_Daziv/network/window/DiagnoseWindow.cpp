/*
 * Keeps at most one diagnose window through the static s_current guard. show() closes whichever
 * window it holds, then builds a new top-level window around a DiagnoseView, records and centres
 * it, and starts the diagnosis. WA_DeleteOnClose makes each close delete the window with its view,
 * after which the guard reads null.
 */
#include "network/window/DiagnoseWindow.h"

#include "l10n/TextLookup.h"
#include "widgets/OneWindow.h"

#include <QShortcut>
#include <QVBoxLayout>

// QPointer clears itself when the window is deleted, so current() returns null rather than a
// dangling pointer.
QPointer<DiagnoseWindow> DiagnoseWindow::s_current;

DiagnoseWindow::DiagnoseWindow(const QString &host, quint16 port, const std::optional<QString> &bonjourName,
                               const QString &displayName, DiagnoseView::Runner runner)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint
                           | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(localized(QStringLiteral("remote.diagnose.sheetTitle"), {displayName}));
    // The view's Close button closes this window, and closing deletes it.
    m_view = new DiagnoseView(host, port, bonjourName, displayName, std::move(runner), [this] { close(); }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setMinimumSize(380, 360);
    resize(440, 440);
    // Escape closes, even while a diagnosis runs.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

DiagnoseWindow *DiagnoseWindow::current()
{
    return s_current.data();
}

void DiagnoseWindow::show(const QString &host, quint16 port, const std::optional<QString> &bonjourName,
                          const QString &displayName, DiagnoseView::Runner runner)
{
    if (s_current)
        s_current->close();
    auto *window = new DiagnoseWindow(host, port, bonjourName, displayName, std::move(runner));
    s_current = window;
    OneWindow::showCentred(window);
    // The constructor leaves the view idle; the first run starts only here.
    window->m_view->run();
}
