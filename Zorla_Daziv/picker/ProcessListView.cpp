/*
 * Wires ProcessListModel and ProcessRowDelegate into a list whose row switches only emit
 * attachRequested; the switch's state comes back through the model's attached pids. The view also
 * owns the registered accessible objects of its rows, one per process id, made on demand and
 * deleted when their process leaves the model after a reset or when the view is destroyed.
 */
#include "picker/ProcessListView.h"

#include "picker/ProcessListAccessible.h"
#include "picker/ProcessListModel.h"
#include "picker/ProcessRowDelegate.h"

#include <QKeyEvent>

ProcessListView::ProcessListView(qint32 ownPid, QWidget *parent)
    : FocusRingListView(parent)
    , m_model(new ProcessListModel(ownPid, this))
{
    // A function-local static installs the accessibility factory once per program, however many
    // views are built.
    static const bool accessibleRows = [] {
        QAccessible::installFactory(ProcessListAccessible::factory);
        return true;
    }();
    Q_UNUSED(accessibleRows);
    setModel(m_model);
    auto *delegate = new ProcessRowDelegate(this);
    setItemDelegate(delegate);
    connect(delegate, &ProcessRowDelegate::toggleRequested, this, [this](const QModelIndex &index) {
        // Making the clicked row current lets a following Space act on the row just pressed.
        setCurrentIndex(index);
        toggleRow(index.row());
    });
    // No selection: a row's state is its attach switch, never a selection.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformItemSizes(true);
    setSpacing(1);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QString());
    connect(m_model, &QAbstractItemModel::modelReset, this, &ProcessListView::dropGoneRowAccessibles);
}

ProcessListView::~ProcessListView()
{
    // Registered interfaces stay in Qt's cache until deleted by id; each row object would
    // otherwise stay there after its view is gone.
    for (const QAccessible::Id id : std::as_const(m_rowAccessibles))
        QAccessible::deleteAccessibleInterface(id);
}

void ProcessListView::toggleRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The request names the opposite of the current state; nothing changes locally.
    Q_EMIT attachRequested(m_model->process(row), !m_model->isAttached(row));
}

QAccessibleInterface *ProcessListView::rowAccessible(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return nullptr;
    const QUuid id = m_model->process(row).id;
    // Cached by process id, not row number, so a screen reader keeps one object per process across
    // resets.
    if (const auto found = m_rowAccessibles.constFind(id); found != m_rowAccessibles.constEnd())
        return QAccessible::accessibleInterface(*found);
    auto *row_ = new ProcessRowAccessible(this, id);
    // Registration hands the object to Qt's cache; the id is kept so it can be deleted later.
    m_rowAccessibles.insert(id, QAccessible::registerAccessibleInterface(row_));
    return row_;
}

void ProcessListView::dropGoneRowAccessibles()
{
    for (auto it = m_rowAccessibles.begin(); it != m_rowAccessibles.end();) {
        // Runs after every model reset; entries whose process is still listed are kept even if
        // their row moved.
        if (m_model->rowOf(it.key()) < 0) {
            QAccessible::deleteAccessibleInterface(it.value());
            it = m_rowAccessibles.erase(it);
        } else {
            ++it;
        }
    }
}

void ProcessListView::keyPressEvent(QKeyEvent *event)
{
    // Only a bare Space on a valid current row toggles; Shift+Space and every other key go to the
    // base view.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
        toggleRow(currentIndex().row());
        event->accept();
        return;
    }
    FocusRingListView::keyPressEvent(event);
}
