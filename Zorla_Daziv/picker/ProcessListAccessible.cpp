/*
 * Gives screen readers a tree for ProcessListView: the view's interface is a list whose children
 * are ProcessRowAccessible objects, one per model row, fetched through
 * ProcessListView::rowAccessible so that each process keeps one registered object. A row object
 * holds the view through a QPointer and its process's id, and looks up its current row in the
 * model on every query. Its name, rect and state therefore follow the process through resets and
 * reorders. Once the process has left the list, or the view is gone, the row gives empty answers
 * and reports itself invalid.
 */
#include "picker/ProcessListAccessible.h"

#include "l10n/TextLookup.h"
#include "picker/ProcessListModel.h"
#include "picker/ProcessListView.h"

#include <QWidget>

ProcessListAccessible::ProcessListAccessible(ProcessListView *view)
    : QAccessibleWidget(view, QAccessible::List)
{
}

QAccessibleInterface *ProcessListAccessible::factory(const QString &className, QObject *object)
{
    // Qt asks this factory for every object it needs an interface for; it answers only for
    // ProcessListView widgets and returns null otherwise, so every other class keeps Qt's own
    // interfaces.
    if (className == QLatin1String("ProcessListView") && object && object->isWidgetType())
        return new ProcessListAccessible(static_cast<ProcessListView *>(object));
    return nullptr;
}

ProcessListView *ProcessListAccessible::view() const
{
    return static_cast<ProcessListView *>(widget());
}

int ProcessListAccessible::childCount() const
{
    return view()->processModel()->rowCount();
}

QAccessibleInterface *ProcessListAccessible::child(int index) const
{
    // Out-of-range indexes get null here before reaching rowAccessible.
    if (index < 0 || index >= childCount())
        return nullptr;
    return view()->rowAccessible(index);
}

int ProcessListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // Only row objects whose parent is this same list's interface count; a row of another
    // ProcessListView, or any other interface, gives -1.
    const auto *row = dynamic_cast<const ProcessRowAccessible *>(child);
    return row && row->parent() == this ? row->row() : -1;
}

QAccessibleInterface *ProcessListAccessible::childAt(int x, int y) const
{
    // x and y are global screen coordinates, while the view's hit test works in viewport
    // coordinates.
    const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view()->indexAt(local);
    return index.isValid() ? view()->rowAccessible(index.row()) : nullptr;
}

ProcessRowAccessible::ProcessRowAccessible(ProcessListView *view, const QUuid &processId)
    : m_view(view)
    , m_processId(processId)
{
}

int ProcessRowAccessible::row() const
{
    // Resolved by process id on each call, so the number tracks the process after resets; -1 once
    // the view is destroyed or the id is no longer in the model.
    return m_view ? m_view->processModel()->rowOf(m_processId) : -1;
}

bool ProcessRowAccessible::isValid() const
{
    return row() >= 0;
}

QWindow *ProcessRowAccessible::window() const
{
    return m_view ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface *ProcessRowAccessible::parent() const
{
    return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
}

QString ProcessRowAccessible::text(QAccessible::Text t) const
{
    const int at = row();
    if (at < 0)
        return {};
    const ProcessListModel *model = m_view->processModel();
    const AttachedProcess &process = model->process(at);
    switch (t) {
    case QAccessible::Name: {
        // Example: a row displayed as "server" for pid 4312 listening on port 8080 reads "server,
        // PID 4312, :8080", with the self tag appended for this program's own row.
        QString name = model->index(at).data(Qt::DisplayRole).toString() + QStringLiteral(", PID ")
                       + QString::number(process.pid);
        if (process.port)
            name += QStringLiteral(", :") + QString::number(*process.port);
        // The tag the row shows beside this program's own process.
        if (model->isSelf(at))
            name += QStringLiteral(", ") + localized(QStringLiteral("processPicker.selfTag"));
        return name;
    }
    case QAccessible::Description:
        // Empty whenever the model hides command lines, matching the empty tool tip.
        return model->hidesCommand() ? QString() : process.command;
    default:
        return {};
    }
}

QRect ProcessRowAccessible::rect() const
{
    const int at = row();
    if (at < 0)
        return {};
    // visualRect is in viewport coordinates; accessibility wants a global rectangle of the same
    // size.
    const QRect local = m_view->visualRect(m_view->processModel()->index(at));
    return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State ProcessRowAccessible::state() const
{
    QAccessible::State state;
    const int at = row();
    // A row whose process is gone reports only the invalid flag.
    if (at < 0) {
        state.invalid = true;
        return state;
    }
    state.checkable = true;
    state.checked = m_view->processModel()->isAttached(at);
    state.focusable = true;
    // Focused only while the view itself has focus and this row is its current one.
    state.focused = m_view->hasFocus() && m_view->currentIndex().row() == at;
    const QRect shown = m_view->visualRect(m_view->processModel()->index(at));
    state.invisible = !m_view->isVisible();
    // Offscreen means listed but scrolled outside the viewport's visible rectangle.
    state.offscreen = !m_view->viewport()->rect().intersects(shown);
    return state;
}

void *ProcessRowAccessible::interface_cast(QAccessible::InterfaceType type)
{
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
}

QStringList ProcessRowAccessible::actionNames() const
{
    return {toggleAction(), pressAction()};
}

void ProcessRowAccessible::doAction(const QString &actionName)
{
    const int at = row();
    // Both action names flip the switch; toggleRow only emits a request, and the checked state
    // changes later when the model's attached pids are updated.
    if (at >= 0 && (actionName == toggleAction() || actionName == pressAction()))
        m_view->toggleRow(at);
}

QStringList ProcessRowAccessible::keyBindingsForAction(const QString &actionName) const
{
    return actionName == toggleAction() ? QStringList{QStringLiteral("Space")} : QStringList{};
}
