#include "widgets/ChoiceComboBox.h"

#include <QKeyEvent>

ChoiceComboBox::ChoiceComboBox(QWidget *parent)
    : QComboBox(parent)
{
    // Activated while scanning is passed over; from the open list, or a
    // screen reader's choice, it is the choice.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!m_scanning)
            choose(index);
    });
}

void ChoiceComboBox::setChosenIndex(int index)
{
    m_chosen = index;
    setCurrentIndex(index);
}

void ChoiceComboBox::choose(int index)
{
    if (index < 0 || index == m_chosen)
        return;
    m_chosen = index;
    Q_EMIT chosen(index);
}

void ChoiceComboBox::keyPressEvent(QKeyEvent *event)
{
    const bool pending = currentIndex() != m_chosen;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (pending && event->modifiers() == Qt::NoModifier) {
            choose(currentIndex());
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (pending) {
            setCurrentIndex(m_chosen);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    m_scanning = true;
    QComboBox::keyPressEvent(event);
    m_scanning = false;
}

void ChoiceComboBox::wheelEvent(QWheelEvent *event)
{
    m_scanning = true;
    QComboBox::wheelEvent(event);
    m_scanning = false;
}

void ChoiceComboBox::focusOutEvent(QFocusEvent *event)
{
    // The open list takes the focus for a while; anything else leaves the
    // scanned item unchosen.
    if (event->reason() != Qt::PopupFocusReason && currentIndex() != m_chosen && m_chosen >= 0)
        setCurrentIndex(m_chosen);
    QComboBox::focusOutEvent(event);
}
