#pragma once

#include <QAccessibleWidget>
#include <QPointer>
#include <QUuid>

class ProcessListView;

// Screen readers see ProcessListView as a list whose children are its rows
// (the scroll bars are left out).
class ProcessListAccessible : public QAccessibleWidget
{
public:
    explicit ProcessListAccessible(ProcessListView *view);

    // For QAccessible::installFactory.
    static QAccessibleInterface *factory(const QString &className, QObject *object);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

private:
    ProcessListView *view() const;
};

// One row: a check box named after its process, checked while it is
// attached; its toggle (or press) action asks for the other state. It
// follows its process, not a row number, and is invalid once the process is
// no longer listed.
class ProcessRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ProcessRowAccessible(ProcessListView *view, const QUuid &processId);

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

    // The row of its process now; -1 once it is gone.
    int row() const;

private:

    QPointer<ProcessListView> m_view;
    QUuid m_processId;
};
