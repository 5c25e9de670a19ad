#include "widgets/FocusInView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>

void FocusInView::install()
{
    static const bool installed = [] {
        auto *watcher = new FocusInView(qApp);
        connect(qApp, &QApplication::focusChanged, watcher, [watcher](QWidget *, QWidget *now) { watcher->focusMoved(now); });
        qApp->installEventFilter(watcher);
        return true;
    }();
    Q_UNUSED(installed);
}

bool FocusInView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        // A text set before the field shows leaves the cursor, and the view, at its end.
        if (auto *field = qobject_cast<QLineEdit *>(watched); field && !field->hasFocus() && !field->text().isEmpty())
            field->setCursorPosition(0);
        break;
    case QEvent::Polish:
        // Once per button, before it first shows.
        if (auto *button = qobject_cast<QAbstractButton *>(watched))
            connect(button, &QAbstractButton::clicked, this, [this, button] { buttonClicked(button); });
        break;
    case QEvent::MouseButtonPress:
        m_mousePressed = watched;
        break;
    case QEvent::Resize:
        // A scroll area's content that grows or shrinks around the focused
        // control in view (rows that come back above it) may push it out:
        // it is brought back once the layouts are done. One the wheel
        // scrolled away from stays away.
        if (QWidget *focused = QApplication::focusWidget(); focused && watched->isWidgetType()) {
            auto *content = static_cast<QWidget *>(watched);
            QWidget *viewport = content->parentWidget();
            auto *scroll = viewport ? qobject_cast<QScrollArea *>(viewport->parentWidget()) : nullptr;
            if (scroll && scroll->widget() == content && content->isAncestorOf(focused)
                && viewport->rect().intersects(QRect(focused->mapTo(viewport, QPoint(0, 0)), focused->size())))
                focusMoved(focused);
        }
        break;
    default:
        break;
    }
    return false;
}

void FocusInView::buttonClicked(QWidget *button)
{
    // What the mouse pressed is where the user looks; leave the page still.
    if (m_mousePressed == button) {
        m_mousePressed = nullptr;
        return;
    }
    QPointer<QWidget> pressed(button);
    QTimer::singleShot(0, this, [pressed] {
        if (pressed && pressed->isVisible())
            reveal(pressed);
    });
}

void FocusInView::revealSoon(QWidget *widget)
{
    QPointer<QWidget> shown(widget);
    QTimer::singleShot(0, qApp, [shown] {
        if (!shown || !shown->isVisible())
            return;
        reveal(shown);
        if (QWidget *focused = QApplication::focusWidget(); focused && focused != shown)
            reveal(focused);
    });
}

void FocusInView::focusMoved(QWidget *now)
{
    if (!now)
        return;
    // A widget focused as it is made has no place yet: the next turn, after
    // the layouts, has one.
    const bool scheduled = !m_pending.isNull();
    m_pending = now;
    if (scheduled)
        return;
    QTimer::singleShot(0, this, [this] {
        QWidget *widget = m_pending;
        m_pending = nullptr;
        if (widget && widget->hasFocus())
            reveal(widget);
    });
}

void FocusInView::reveal(QWidget *widget)
{
    if (!widget)
        return;
    // A list that just grew (a new editor below its rows) has asked for its
    // scroll area's new size, which comes with the posted layout requests;
    // until then the area cannot scroll down to it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        auto *scroll = qobject_cast<QScrollArea *>(up);
        if (!scroll || !scroll->widget() || !scroll->widget()->isAncestorOf(widget))
            continue;
        if (QLayout *layout = scroll->widget()->layout())
            layout->activate();
        scroll->ensureWidgetVisible(widget, 24, 24);
    }
}
