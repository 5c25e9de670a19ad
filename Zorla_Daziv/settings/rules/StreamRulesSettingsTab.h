#pragma once

#include "rules/StreamRuleTemplate.h"
#include "settings/ListPaneFrame.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsPane.h"
#include "state/ServiceConfig.h"
#include "state/StreamRule.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

class ConfigModel;
#include <QDialog>
#include <QMessageBox>
class QVBoxLayout;
class StreamRuleRow;

// The stream rules in display order, each as a row or, while edited, as the
// rule editor in its place; a new rule (blank or from a template) is edited
// below the list. Every change (save, delete, move, on/off) goes into the
// store and the configuration is saved at once; Cancel writes nothing.
// Switching on a rule that changes services asks first. A rule can be fired
// by hand on a service as a dry run, and the sandbox opens from here.
class StreamRulesSettingsTab : public SettingsPane
{
    Q_OBJECT
public:
    StreamRulesSettingsTab(const SettingsContext &context, QWidget *parent = nullptr);
    ~StreamRulesSettingsTab() override;

    // The blank rule a new rule starts from.
    static StreamRule blankRule();

    void startBlankRule();
    void startRule(StreamRuleTemplate kind);
    void startEditing(const StreamRule &rule);
    void saveDraft();
    void cancelDraft();
    void deleteRule(const StreamRule &rule);
    // Positions in the display order.
    void moveRuleUp(qsizetype position);
    void moveRuleDown(qsizetype position);

    // The switch of a row: asks before switching on a rule that runs a
    // command, restarts or stops a service; otherwise writes at once and
    // is true.
    bool requestEnabled(const StreamRule &rule, bool enabled);
    void setRuleEnabled(bool enabled, const QUuid &ruleId);
    // The open confirmation, or null.
    QMessageBox *confirmation() const { return m_confirmation; }
    std::optional<StreamRule> pendingDestructiveEnable() const { return m_pendingDestructive; }

    // Fires the rule on the service as a dry run and shows the banner.
    void runTest(const StreamRule &rule, const ServiceConfig &service);
    void clearExpiredTestResult();
    std::optional<QString> lastTestResult() const { return m_lastTestResult; }
    // The banner's life and the delay of its clearing (6 s and 6.1 s); a
    // clearing that comes before the banner's expiry comes again at it.
    void setTestResultTiming(std::chrono::milliseconds lifetime, std::chrono::milliseconds clearDelay);

    void showSandbox();
    QDialog *sandbox() const { return m_sandbox; }

    const StreamRule *draft() const { return m_draft.get(); }
    bool isCreatingNew() const { return m_creatingNew; }
    std::optional<QUuid> editingRuleId() const { return m_editingId; }

    void windowWillClose() override;

private:
    void addHeaderButtons();
    void scheduleRebuild();
    void rebuild();
    void refreshBanner();
    QWidget *makeEditor();
    void resetDraft();
    // Shows a change of rules' on/off states alone on the rows as they are,
    // without building the list anew: a screen reader hears the one switch
    // that changed. False when anything else changed.
    bool showEnabledInPlace(const QList<StreamRule> &sorted);
    // The next rebuild gives the keyboard to this rule's row.
    void focusRowAfterRebuild(const QUuid &ruleId);
    void save();

    SettingsContext m_context;
    ConfigModel &m_config;
    std::optional<QUuid> m_editingId;
    std::shared_ptr<StreamRule> m_draft;
    bool m_creatingNew = false;
    std::optional<StreamRule> m_pendingDestructive;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QDialog> m_sandbox;
    std::optional<QString> m_lastTestResult;
    std::optional<QDeadlineTimer> m_lastTestResultExpiresAt;
    std::chrono::milliseconds m_resultLifetime{6000};
    std::chrono::milliseconds m_resultClearDelay{6100};
    ListPaneFrame m_frame;
    QWidget *m_banner;
    class SettingsLabel *m_bannerText;
    class QTimer *m_bannerClearing;
    QVBoxLayout *m_list;
    // The rules the rows show, in order, when the list holds rows only.
    std::optional<QList<StreamRule>> m_shownRules;
    QList<QPointer<StreamRuleRow>> m_rows;
    bool m_servicesChanged = false;
};
