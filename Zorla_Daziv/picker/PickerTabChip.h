#pragma once

#include <QAbstractButton>

#include <optional>

// One tab of the picker's tab bar: a symbol, a title and, when it has one,
// a count in parentheses, on a capsule tinted blue while selected. Pressing
// it asks for the tab; the picker says which tab is selected, so a press
// never unselects it.
class QAccessibleInterface;

class PickerTabChip : public QAbstractButton
{
    Q_OBJECT
public:
    PickerTabChip(const QString &symbol, const QString &title, QWidget *parent = nullptr);

    // Screen readers see the chips as page tabs, selected or not, pressed
    // by their press action, in a page tab list (PickerTabBar).
    static QAccessibleInterface *accessibleFactory(const QString &className, QObject *object);
    static void installAccessibleFactory();

    void setCount(std::optional<int> count);
    void setSelected(bool selected);
    QString title() const { return m_title; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    QString countText() const;
    void updateNames();

    QString m_symbol;
    QString m_title;
    std::optional<int> m_count;
};

// The row that holds the chips.
class PickerTabBar : public QWidget
{
    Q_OBJECT
public:
    explicit PickerTabBar(QWidget *parent = nullptr);
};
