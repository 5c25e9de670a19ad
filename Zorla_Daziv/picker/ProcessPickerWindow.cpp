/*
 * Holds one process picker sheet in a top-level window that stays above others and deletes itself
 * when closed. The window builds the sheet at once and builds it again, with a new title, whenever
 * the language manager reports a change. Escape closes the window, and an accepted close drops the
 * sheet. The launcher keeps a guarded pointer to the window, so a second show() raises the open
 * window, while a show() after a close makes a new one.
 */
#include "picker/ProcessPickerWindow.h"

#include "l10n/LanguageManager.h"
#include "l10n/TextLookup.h"
#include "picker/ProcessPickerSheet.h"
#include "widgets/OneWindow.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// A plain widget is a "filler" to screen readers; this one is a window.
QAccessibleInterface *windowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("ProcessPickerWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

ProcessPickerWindow::ProcessPickerWindow(const PickerContext &context)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint)
    , m_context(context)
{
    // The function-local static runs its lambda once per process, so the factory is installed once
    // however many windows are made.
    static const bool accessibleAsWindow = [] {
        QAccessible::installFactory(windowAccessible);
        return true;
    }();
    Q_UNUSED(accessibleAsWindow);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("process-picker-window"));
    setWindowTitle(localized(QStringLiteral("processPicker.windowTitle")));
    setMinimumSize(minimumContentSize);
    resize(contentSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    if (m_context.languages) {
        connect(m_context.languages, &LanguageManager::languageDidChange, this, [this] {
            setWindowTitle(localized(QStringLiteral("processPicker.windowTitle")));
            rebuild();
        });
    }
}

void ProcessPickerWindow::rebuild()
{
    // Read before the old sheet goes, because focus inside it is lost with it; the new sheet's
    // filter field then takes focus instead.
    const bool hadFocus = m_sheet && m_sheet->isAncestorOf(QApplication::focusWidget());
    if (m_sheet) {
        // Its scan may still answer; the answer goes nowhere once it is gone.
        m_sheet->hide();
        m_sheet->deleteLater();
    }
    m_sheet = new ProcessPickerSheet(m_context, [this] { close(); }, this);
    layout()->addWidget(m_sheet);
    if (hadFocus || isActiveWindow())
        m_sheet->filterField()->setFocus();
}

void ProcessPickerWindow::closeEvent(QCloseEvent *event)
{
    // The base handler decides acceptance first; a refused close keeps the sheet and its state.
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    if (m_sheet) {
        m_sheet->hide();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
}

void ProcessPickerWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

ProcessPickerLauncher::ProcessPickerLauncher(PickerContext context)
    : m_context(std::move(context))
{
}

ProcessPickerLauncher::~ProcessPickerLauncher()
{
    // The guarded pointer is null once the window has deleted itself on close, and deleting null
    // does nothing.
    delete m_window.data();
}

void ProcessPickerLauncher::show()
{
    // A window that closed has already cleared the guarded pointer, so only a live window is
    // raised here.
    if (OneWindow::raiseIfOpen(m_window))
        return;
    auto *window = new ProcessPickerWindow(m_context);
    m_window = window;
    OneWindow::showCentred(window);
    // Typing narrows the list at once.
    window->sheet()->filterField()->setFocus();
}
