#pragma once

#include "state/ServiceConfig.h"
#include "state/StreamRule.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class StatusDot;
class SwitchToggle;

// One rule of the Stream Rules list: on/off dot, name and badge, the note of
// an experimental rule, the trigger, action and scope lines, and the rule's
// controls. It shows the value it was made with and keeps nothing; every
// control hands its wish to the pane, whose store change rebuilds the list
// (a change of the on/off state alone is shown in place).
class StreamRuleRow : public QWidget
{
    Q_OBJECT
public:
    struct Actions {
        std::function<void(qsizetype position)> moveUp;
        std::function<void(qsizetype position)> moveDown;
        // The switch's new value; the pane decides whether to ask first.
        // True when the rule took it now, false while a question waits.
        std::function<bool(const StreamRule &rule, bool enabled)> setEnabled;
        std::function<void(const StreamRule &rule, const ServiceConfig &service)> runTest;
        std::function<void(const StreamRule &rule)> edit;
        std::function<void(const StreamRule &rule)> remove;
    };

    // `services` in store order: those in the rule's scope are offered for
    // a test.
    StreamRuleRow(const StreamRule &rule, qsizetype position, qsizetype count, const QList<ServiceConfig> &services,
                  Actions actions, QWidget *parent = nullptr);

    QAbstractButton *testButton() const { return m_test; }
    // The rule's on/off state changed in the store: the switch and the dot
    // follow, and nothing else of the row changes.
    void showEnabled(bool enabled);

    // The services of `services` (store order) that lie in the rule's scope.
    static QList<ServiceConfig> servicesInScope(const StreamRule &rule, const QList<ServiceConfig> &services);

private:
    QWidget *summaryColumn();
    QWidget *summaryLine(const QString &labelKey, QWidget *value);
    QAbstractButton *testControl(const QList<ServiceConfig> &services);

    StreamRule m_rule;
    Actions m_actions;
    SwitchToggle *m_switch = nullptr;
    StatusDot *m_dot = nullptr;
    QAbstractButton *m_test = nullptr;
};
