#pragma once

#include "settings/ListPaneFrame.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsPane.h"
#include "settings/filters/ProcessFilterRuleEditor.h"
#include "state/AttachedProcess.h"
#include "state/ProcessFilterRule.h"

#include <QList>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class ConfigModel;
class SettingsSection;
class QVBoxLayout;

// The Process Filters pane: the stored rules, each with its switch, edit and
// delete; the editor in place of the rule being edited, or in the new-rule
// section; the empty state. Every change to the store is saved at once.
class ProcessFiltersSettingsTab : public SettingsPane
{
    Q_OBJECT
public:
    // Lists the user's processes and answers once on the main thread, unless
    // the context is gone; unset, the runtime's listing.
    using ProcessLister = std::function<void(QObject *context, std::function<void(const QList<AttachedProcess> &)>)>;

    explicit ProcessFiltersSettingsTab(const SettingsContext &context, QWidget *parent = nullptr,
                                       ProcessLister lister = {});
    ~ProcessFiltersSettingsTab() override;

    void startNewRule();
    void beginEdit(const ProcessFilterRule &rule);
    void cancelEdit();
    void saveEdit();
    void setRuleEnabled(const ProcessFilterRule &rule, bool enabled);
    void deleteRule(const ProcessFilterRule &rule);
    void runTest(const ProcessFilterRule &rule);

    ProcessFilterRuleEditor *editor() const { return m_editor; }
    bool isCreatingNew() const { return m_creatingNew; }
    bool isTesting() const { return m_testing; }
    const std::optional<QList<AttachedProcess>> &testResults() const { return m_testResults; }

    void windowWillClose() override;

private:
    void scheduleRebuild();
    void rebuild();
    void openEditor(const ProcessFilterRule &draft);
    void closeEditor();
    void focusAfterRebuild(const std::optional<QUuid> &ruleId);
    void setTestResults(const std::optional<QList<AttachedProcess>> &results);
    void save();

    SettingsContext m_context;
    ConfigModel &m_config;
    ProcessLister m_lister;
    ListPaneFrame m_frame;
    QVBoxLayout *m_list;
    QPointer<ProcessFilterRuleEditor> m_editor;
    // Holds the editor of a rule being made, across rebuilds.
    QPointer<SettingsSection> m_newSection;
    std::optional<QUuid> m_editingRuleId;
    std::optional<ProcessFilterRule> m_draft;
    bool m_creatingNew = false;
    std::optional<QList<AttachedProcess>> m_testResults;
    bool m_testing = false;
    // Opening, saving or closing an editor starts a new generation: a test
    // result of an earlier one is dropped, never shown in the wrong editor.
    quint64 m_generation = 0;
};
