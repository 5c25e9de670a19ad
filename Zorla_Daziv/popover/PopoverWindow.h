#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

// The frameless window that holds the popover's content: 380 × 580, 720
// wide while expanded. It is a tool window that stays on top, not a popup,
// so it stays in the accessibility tree; it hides when it loses activation
// (a click outside) or on Escape.
class PopoverWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int collapsedWidth = 380;
    static constexpr int expandedWidth = 720;
    static constexpr int height = 580;

    explicit PopoverWindow(QWidget *parent = nullptr);

    // Takes the content over (the window becomes its parent).
    void setContent(QWidget *content);

    // Places the window at the anchor (see PopoverPlacement), shows it and
    // asks for activation.
    void showAt(const QRect &anchor);

    bool isExpanded() const { return m_expanded; }
    // Resizes only on a real change, and places the window again from its
    // anchor: a widened window moves left to stay on screen, and comes back
    // under the icon when it narrows.
    void setExpanded(bool expanded);

    // Milliseconds since the window last hid; -1 if it never did.
    qint64 msecsSinceHidden() const;

Q_SIGNALS:
    void hidden();

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QSize wantedSize() const;
    void placeAtAnchor();

    QRect m_anchor; // where it was last opened from
    bool m_expanded = false;
    bool m_wasActive = false;
    QElapsedTimer m_sinceHidden;
};
