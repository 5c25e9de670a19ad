#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;

// An up/down pair of small buttons for ordered lists. A move that is not
// possible leaves its button dim and disabled.
class ReorderHandle : public QWidget
{
    Q_OBJECT
public:
    ReorderHandle(bool canMoveUp, bool canMoveDown, std::function<void()> onMoveUp, std::function<void()> onMoveDown,
                  QWidget *parent = nullptr);

    // For a row that stays while its position changes.
    void setCanMove(bool up, bool down);

    QAbstractButton *upButton() const { return m_up; }
    QAbstractButton *downButton() const { return m_down; }

private:
    QAbstractButton *m_up;
    QAbstractButton *m_down;
};
