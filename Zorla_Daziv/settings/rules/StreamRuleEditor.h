#pragma once

#include "state/StreamRule.h"

#include <QWidget>

#include <functional>
#include <memory>

class ConfigModel;
class QPushButton;
class QVBoxLayout;

// The form of one rule: name, trigger and its parameters, actions, the
// services it applies to and its two limits. It edits the pane's draft in
// place (every control writes at once) and stores nothing: Save and Cancel
// go back to the pane. Only an empty name holds Save back.
class StreamRuleEditor : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onSave;
        std::function<void()> onCancel;
        std::function<bool(const QString &)> playSound;
    };

    // `draft` is shared with the pane, which keeps it; `config` gives the
    // services for the scope's check boxes.
    StreamRuleEditor(std::shared_ptr<StreamRule> draft, const ConfigModel &config, Callbacks callbacks,
                     QWidget *parent = nullptr);

    const StreamRule &draft() const { return *m_draft; }

    // The operations of the form, as its controls run them.
    void setTriggerType(StreamTrigger::TriggerType type);
    void addAction(StreamAction::ActionType type);
    void deleteAction(qsizetype index);
    void setAppliesToAll(bool all);
    void setServiceSelected(const QUuid &serviceId, bool selected);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *nameSection();
    // Save is inert, saying why, while the rule has no name.
    void showSaveReason();
    QWidget *triggerSection();
    QWidget *actionsSection();
    QWidget *scopeSection();
    QWidget *limitsSection();
    QLayout *buttons();
    void fillTriggerControls();
    // The controls of each kind of trigger's pattern (see fillTriggerControls).
    void textPatternControls(QWidget *panel, QVBoxLayout *column);
    void levelControls(QWidget *panel, QVBoxLayout *column);
    void failuresControls(QWidget *panel, QVBoxLayout *column);
    void exitControls(QWidget *panel, QVBoxLayout *column);
    void frequencyControls(QWidget *panel, QVBoxLayout *column);
    void absenceControls(QWidget *panel, QVBoxLayout *column);
    void fillActions();
    void fillScope();
    QWidget *heading(const QString &key);

    std::shared_ptr<StreamRule> m_draft;
    const ConfigModel &m_config;
    Callbacks m_callbacks;
    QVBoxLayout *m_triggerControls = nullptr;
    QVBoxLayout *m_actions = nullptr;
    QVBoxLayout *m_scope = nullptr;
    class SegmentedPicker *m_scopePicker = nullptr;
    QPushButton *m_save = nullptr;
};
