/*
 * Shows the stored process filter rules as rows and hosts at most one rule editor. Any change to
 * the record list schedules a rebuild. The rebuild recreates the rows but moves the open editor,
 * or the new-rule section holding it, into place without recreating it. openEditor and closeEditor
 * manage the editing state: the editor pointers, the rule id, the new-rule flag and the draft kept
 * from draftChanged. saveEdit and cancelEdit then end the edit. Tests run through the injected
 * lister, and a generation counter drops answers meant for an editor that has since closed. Each
 * change to the store is followed by a save through the context.
 */
#include "settings/filters/ProcessFiltersSettingsTab.h"

#include "l10n/TextLookup.h"
#include "runtime/ProcessAttachService.h"
#include "settings/SettingsLabel.h"
#include "settings/SettingsSection.h"
#include "settings/filters/ProcessFilterRow.h"
#include "settings/filters/ProcessFilterRuleEditor.h"
#include "state/ConfigModel.h"
#include "state/DazivState.h"
#include "state/ProcessFilterMatcher.h"
#include "widgets/SymbolPushButton.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

// An empty lister falls back to the runtime's listing of user processes. The frame is given
// rebuild() as the callback it runs for scheduled rebuilds.
ProcessFiltersSettingsTab::ProcessFiltersSettingsTab(const SettingsContext &context, QWidget *parent, ProcessLister lister)
    : SettingsPane(parent)
    , m_context(context)
    , m_config(context.state->config())
    , m_lister(lister ? std::move(lister) : ProcessLister(&ProcessAttachService::listUserProcesses))
    , m_frame(this, localized(QStringLiteral("processFilters.title")), [this] { rebuild(); })
    , m_list(m_frame.list())
{
    auto *add = m_frame.addHeaderButton(QStringLiteral("plus"), localized(QStringLiteral("common.add")),
                                        QStringLiteral("filters-add"));
    connect(add, &QPushButton::clicked, this, &ProcessFiltersSettingsTab::startNewRule);
    m_frame.addDescription(localized(QStringLiteral("processFilters.description")));
    m_frame.column()->addStretch(1);

    // Store changes only schedule a rebuild, so several changes in a row cause a single rebuild.
    connect(&m_config.processFilterRules(), &RecordListSignals::changed, this, &ProcessFiltersSettingsTab::scheduleRebuild);
    rebuild();
}

ProcessFiltersSettingsTab::~ProcessFiltersSettingsTab() = default;

void ProcessFiltersSettingsTab::scheduleRebuild()
{
    m_frame.scheduleRebuild();
}

void ProcessFiltersSettingsTab::rebuild()
{
    // This rebuild runs now, so any rebuild still pending would only redo the same work.
    m_frame.cancelScheduledRebuild();
    // The open editor survives the rebuild, keeping its focus and typing:
    // in place of its rule's row, or in the new-rule section.
    m_frame.takeRows(m_newSection ? static_cast<QWidget *>(m_newSection) : m_editor.data());
    const auto &rules = m_config.processFilterRules();
    bool editorPlaced = false;
    for (const ProcessFilterRule &rule : rules) {
        if (m_editor && !m_creatingNew && m_editingRuleId == rule.id) {
            m_list->addWidget(m_editor);
            editorPlaced = true;
            continue;
        }
        auto *section = new SettingsSection({}, this);
        auto *row = new ProcessFilterRow(rule, section);
        const QUuid id = rule.id;
        // The rows keep just the id and look the record up at click time. A click therefore acts
        // on the current stored rule, or does nothing once that rule has been removed.
        const auto stored = [this, id]() { return m_config.processFilterRules().find(id); };
        connect(row, &ProcessFilterRow::enabledToggled, this, [this, stored](bool on) {
            if (const std::optional<ProcessFilterRule> rule = stored())
                setRuleEnabled(*rule, on);
        });
        connect(row, &ProcessFilterRow::editClicked, this, [this, stored] {
            if (const std::optional<ProcessFilterRule> rule = stored())
                beginEdit(*rule);
        });
        connect(row, &ProcessFilterRow::deleteClicked, this, [this, stored] {
            if (const std::optional<ProcessFilterRule> rule = stored())
                deleteRule(*rule);
        });
        section->addWidget(row);
        m_list->addWidget(section);
    }
    // The new-rule section always goes after the stored rules, whatever their number.
    if (m_newSection)
        m_list->addWidget(m_newSection);
    // The rule being edited is gone from the store: its editor stays open
    // where the row was, and Save changes nothing.
    if (m_editor && !m_creatingNew && !editorPlaced)
        m_list->addWidget(m_editor);
    // The empty notice is skipped while a new rule is being made, because the new-rule section
    // already fills the list.
    if (rules.isEmpty() && !m_creatingNew) {
        auto *section = new SettingsSection({}, this);
        section->setObjectName(QStringLiteral("filters-empty"));
        section->addWidget(new SettingsLabel(localized(QStringLiteral("processFilters.empty")), SettingsFonts::caption(this),
                                             SettingsLabel::tertiary(), section));
        m_list->addWidget(section);
    }
    m_frame.showList();
}

// The caller sets m_creatingNew and m_editingRuleId before calling this. A new rule's editor lives
// inside a fresh section. An edited rule's editor is parented to the pane and placed by rebuild()
// in its row's slot. Test results are cleared for the new draft. The current testing state is
// passed on, so a test still running for an earlier editor keeps Test disabled here until its
// stale answer arrives and is dropped.
void ProcessFiltersSettingsTab::openEditor(const ProcessFilterRule &draft)
{
    closeEditor();
    m_draft = draft;
    QWidget *parent = this;
    if (m_creatingNew) {
        m_newSection = new SettingsSection(localized(QStringLiteral("processFilters.newRule")), this);
        m_newSection->setObjectName(QStringLiteral("filters-new-rule"));
        parent = m_newSection->box();
    }
    auto *editor = new ProcessFilterRuleEditor(draft, parent);
    if (m_newSection)
        m_newSection->addWidget(editor);
    connect(editor, &ProcessFilterRuleEditor::draftChanged, this, [this](const ProcessFilterRule &rule) { m_draft = rule; });
    connect(editor, &ProcessFilterRuleEditor::saveRequested, this, &ProcessFiltersSettingsTab::saveEdit);
    connect(editor, &ProcessFilterRuleEditor::cancelRequested, this, &ProcessFiltersSettingsTab::cancelEdit);
    connect(editor, &ProcessFilterRuleEditor::testRequested, this, [this] {
        if (m_draft)
            runTest(*m_draft);
    });
    m_editor = editor;
    setTestResults(std::nullopt);
    m_editor->setTesting(m_testing);
    m_frame.focusAfterRebuild({m_editor->nameField()->objectName()});
    rebuild();
}

void ProcessFiltersSettingsTab::closeEditor()
{
    // The increment happens even when no editor is open, so an answer to any test started before
    // this point is ignored.
    ++m_generation;
    if (m_editor) {
        // Heard no more; one with the focus stays until the rebuild has
        // given the focus to the row.
        disconnect(m_editor, nullptr, this, nullptr);
        QWidget *leaving = m_newSection ? static_cast<QWidget *>(m_newSection) : m_editor.data();
        m_editor = nullptr;
        m_newSection = nullptr;
        m_frame.retire(leaving);
    }
}

// Builds an enabled, non-default pathContains draft with a fresh id and an order after every
// stored rule. With no rules, highest stays −1 and the order is 0. With orders 0 and 3, the order
// is 4.
void ProcessFiltersSettingsTab::startNewRule()
{
    qint64 highest = -1;
    for (const ProcessFilterRule &rule : m_config.processFilterRules())
        highest = std::max(highest, rule.order);
    ProcessFilterRule draft;
    draft.id = QUuid::createUuid();
    draft.filterType = ProcessFilterRule::FilterType::pathContains;
    draft.enabled = true;
    draft.isDefault = false;
    // At the largest order there is no higher one: the new rule shares it.
    draft.order = highest == std::numeric_limits<qint64>::max() ? highest : highest + 1;
    m_editingRuleId.reset();
    m_creatingNew = true;
    openEditor(draft);
}

void ProcessFiltersSettingsTab::beginEdit(const ProcessFilterRule &rule)
{
    m_editingRuleId = rule.id;
    m_creatingNew = false;
    openEditor(rule);
}

// Focus returns to the edited rule's row. A new rule has no row yet, so it goes to Add.
void ProcessFiltersSettingsTab::cancelEdit()
{
    focusAfterRebuild(m_creatingNew ? std::nullopt : m_editingRuleId);
    closeEditor();
    m_draft.reset();
    m_editingRuleId.reset();
    m_creatingNew = false;
    setTestResults(std::nullopt);
    scheduleRebuild();
}

// The draft is copied before closeEditor() and the resets, since m_draft is cleared before the
// store is touched. Focus is aimed at the saved rule's row, which the scheduled rebuild will
// create.
void ProcessFiltersSettingsTab::saveEdit()
{
    if (!m_draft)
        return;
    const ProcessFilterRule draft = *m_draft;
    const bool creating = m_creatingNew;
    focusAfterRebuild(draft.id);
    closeEditor();
    m_draft.reset();
    m_editingRuleId.reset();
    m_creatingNew = false;
    setTestResults(std::nullopt);
    if (creating)
        m_config.processFilterRules().append(draft);
    else if (m_config.processFilterRules().find(draft.id))
        m_config.processFilterRules().replace(draft);
    scheduleRebuild();
    save();
}

// Reads the stored record and flips only its enabled flag. Any stale fields in the caller's copy
// therefore cannot overwrite the store.
void ProcessFiltersSettingsTab::setRuleEnabled(const ProcessFilterRule &rule, bool enabled)
{
    std::optional<ProcessFilterRule> stored = m_config.processFilterRules().find(rule.id);
    if (!stored)
        return;
    stored->enabled = enabled;
    m_config.processFilterRules().replace(*stored);
    save();
}

void ProcessFiltersSettingsTab::deleteRule(const ProcessFilterRule &rule)
{
    // A copy: the caller's rule may be the very record that goes.
    const QUuid id = rule.id;
    // The frame decides whether the deletion goes ahead, given the current records, the id and the
    // delete buttons' name prefix. A false answer leaves the store untouched.
    if (!m_frame.rowDeleted(m_config.processFilterRules().all(), id, QStringLiteral("filter-delete-")))
        return;
    m_config.processFilterRules().remove(id);
    save();
}

void ProcessFiltersSettingsTab::focusAfterRebuild(const std::optional<QUuid> &ruleId)
{
    // The keyboard goes to the rule's row, else to Add, not down the chain.
    QStringList names;
    if (ruleId)
        names << QStringLiteral("filter-edit-") + ruleId->toString(QUuid::WithoutBraces);
    m_frame.focusAfterRebuild(names << QStringLiteral("filters-add"));
}

// A second request while one test is running is ignored.
void ProcessFiltersSettingsTab::runTest(const ProcessFilterRule &rule)
{
    if (m_testing)
        return;
    // An expression that does not compile would match nothing: say why
    // instead of counting no matches.
    if (const std::optional<ProcessFilterMatcher::PatternError> error = ProcessFilterMatcher::patternError(rule)) {
        setTestResults(std::nullopt);
        if (m_editor)
            m_editor->setTestProblem(
                error->atEnd ? localized(QStringLiteral("processFilters.invalidExpressionAtEnd"), {error->reason})
                             : localized(QStringLiteral("processFilters.invalidExpression"),
                                         {qint64(error->character + 1), error->reason}));
        return;
    }
    m_testing = true;
    setTestResults(std::nullopt);
    if (m_editor)
        m_editor->setTesting(true);
    // The answer is compared with this captured generation. If the editor was opened, saved or
    // closed in between, the busy state still ends, but the matches are not shown.
    const quint64 generation = m_generation;
    // The listing answers here on the main thread, and not at all once the
    // pane is gone.
    m_lister(this, [this, rule, generation](const QList<AttachedProcess> &processes) {
        m_testing = false;
        if (m_editor)
            m_editor->setTesting(false);
        if (generation != m_generation)
            return;
        ProcessFilterMatcher matcher;
        QList<AttachedProcess> matches;
        for (const AttachedProcess &process : processes) {
            if (matcher.matches(process, rule))
                matches.append(process);
        }
        setTestResults(matches);
    });
}

// Keeps the results even with no editor open, so testResults() still reports them.
void ProcessFiltersSettingsTab::setTestResults(const std::optional<QList<AttachedProcess>> &results)
{
    m_testResults = results;
    if (m_editor)
        m_editor->setTestResults(results);
}

// Saving is optional: a context without saveAll just leaves the change in the model.
void ProcessFiltersSettingsTab::save()
{
    if (m_context.saveAll)
        m_context.saveAll();
}

// Drops the editor and all editing state, and schedules a rebuild so the pane shows plain rows
// next time.
void ProcessFiltersSettingsTab::windowWillClose()
{
    closeEditor();
    scheduleRebuild();
    m_draft.reset();
    m_editingRuleId.reset();
    m_creatingNew = false;
}
