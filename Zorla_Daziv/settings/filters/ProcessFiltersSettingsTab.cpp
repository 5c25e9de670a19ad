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
    m_frame.cancelScheduledRebuild();
    // The open editor survives the rebuild, keeping its focus and typing.
    if (m_editor)
        m_editor->setParent(nullptr);
    while (QLayoutItem *item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto &rules = m_config.processFilterRules();
    for (const ProcessFilterRule &rule : rules) {
        if (m_editor && !m_creatingNew && m_editingRuleId == rule.id) {
            m_editor->setParent(this);
            m_list->addWidget(m_editor);
            m_editor->show();
            continue;
        }
        auto *section = new SettingsSection({}, this);
        auto *row = new ProcessFilterRow(rule, section);
        const QUuid id = rule.id;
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
    if (m_editor && m_creatingNew) {
        auto *section = new SettingsSection(localized(QStringLiteral("processFilters.newRule")), this);
        section->setObjectName(QStringLiteral("filters-new-rule"));
        m_editor->setParent(section->box());
        section->addWidget(m_editor);
        m_editor->show();
        m_list->addWidget(section);
    }
    if (m_editor && !m_editor->parent()) {
        // The rule being edited is gone from the store: its editor stays
        // open where the row was, and Save changes nothing.
        m_editor->setParent(this);
        m_list->addWidget(m_editor);
        m_editor->show();
    }
    if (rules.isEmpty() && !m_creatingNew) {
        auto *section = new SettingsSection({}, this);
        section->setObjectName(QStringLiteral("filters-empty"));
        section->addWidget(new SettingsLabel(localized(QStringLiteral("processFilters.empty")), SettingsFonts::caption(this),
                                             SettingsLabel::tertiary(), section));
        m_list->addWidget(section);
    }
}

void ProcessFiltersSettingsTab::openEditor(const ProcessFilterRule &draft)
{
    closeEditor();
    m_draft = draft;
    auto *editor = new ProcessFilterRuleEditor(draft, this);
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
    rebuild();
    m_editor->nameField()->setFocus(Qt::OtherFocusReason);
}

void ProcessFiltersSettingsTab::closeEditor()
{
    ++m_generation;
    if (m_editor) {
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
    }
}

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

void ProcessFiltersSettingsTab::cancelEdit()
{
    closeEditor();
    m_draft.reset();
    m_editingRuleId.reset();
    m_creatingNew = false;
    setTestResults(std::nullopt);
    scheduleRebuild();
}

void ProcessFiltersSettingsTab::saveEdit()
{
    if (!m_draft)
        return;
    const ProcessFilterRule draft = *m_draft;
    const bool creating = m_creatingNew;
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
    m_config.processFilterRules().remove(rule.id);
    save();
}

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

void ProcessFiltersSettingsTab::setTestResults(const std::optional<QList<AttachedProcess>> &results)
{
    m_testResults = results;
    if (m_editor)
        m_editor->setTestResults(results);
}

void ProcessFiltersSettingsTab::save()
{
    if (m_context.saveAll)
        m_context.saveAll();
}

void ProcessFiltersSettingsTab::windowWillClose()
{
    closeEditor();
    m_draft.reset();
    m_editingRuleId.reset();
    m_creatingNew = false;
}
