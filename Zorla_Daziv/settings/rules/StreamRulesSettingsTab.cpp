/*
 * Shows the stored stream rules as StreamRuleRow widgets. While a draft exists, it swaps one row,
 * or a trailing new-rule section, for a StreamRuleEditor. Each accepted change is written to the
 * config store and then passed to saveAll. Store signals schedule a rebuild through the frame. The
 * rebuild either updates switches in place, when only enabled flags differ, or builds all rows
 * again. Draft state (m_draft, m_editingId, m_creatingNew) is set together by the start methods
 * and cleared by resetDraft. Enabling a rule with a service-affecting action asks first, and a
 * manual test shows a banner that a timer clears.
 */
#include "settings/rules/StreamRulesSettingsTab.h"

#include "l10n/FormattedTexts.h"
#include "l10n/TextLookup.h"
#include "rules/StreamRuleEngine.h"
#include "settings/SettingsLabel.h"
#include "settings/SettingsSection.h"
#include "settings/rules/RuleRowParts.h"
#include "settings/rules/RuleSummaries.h"
#include "settings/rules/StreamRuleEditor.h"
#include "settings/rules/StreamRuleRow.h"
#include "settings/rules/TriggerPatternFields.h"
#include "settings/rules/sandbox/StreamRuleSandboxSheet.h"
#include "state/ConfigModel.h"
#include "state/DazivState.h"
#include "widgets/MenuText.h"
#include "widgets/OneWindow.h"
#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"
#include "widgets/SymbolPushButton.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

} // namespace

StreamRulesSettingsTab::StreamRulesSettingsTab(const SettingsContext &context, QWidget *parent)
    : SettingsPane(parent)
    , m_context(context)
    , m_config(context.state->config())
    , m_frame(this, localized(QStringLiteral("streamRules.title")), [this] { rebuild(); })
    , m_banner(new TintedBox(Palette::green(), 0.1, 6, this))
    , m_bannerText(new SettingsLabel({}, SettingsFonts::sized(this, 11), SettingsLabel::primary(), m_banner))
    , m_bannerClearing(new QTimer(this))
    , m_list(m_frame.list())
{
    // Bound to the pane: a clearing whose pane is gone does nothing.
    m_bannerClearing->setSingleShot(true);
    // A precise timer fires close to the requested delay; clearExpiredTestResult still retries
    // when it fires early.
    m_bannerClearing->setTimerType(Qt::PreciseTimer);
    connect(m_bannerClearing, &QTimer::timeout, this, &StreamRulesSettingsTab::clearExpiredTestResult);
    addHeaderButtons();

    m_banner->setObjectName(QStringLiteral("rules-test-banner"));
    auto *bannerLine = new QHBoxLayout(m_banner);
    bannerLine->setContentsMargins(8, 8, 8, 8);
    bannerLine->setSpacing(6);
    auto *check = new QLabel(m_banner);
    const int glyph = SymbolIcon::glyphSize(11);
    check->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), glyph, Palette::green().resolve(this),
                                        devicePixelRatioF()));
    bannerLine->addWidget(check);
    m_bannerText->setObjectName(QStringLiteral("rules-test-banner-text"));
    m_bannerText->setWordWrap(true);
    bannerLine->addWidget(m_bannerText, 1);
    // The banner stays hidden until a test runs.
    m_banner->hide();
    m_frame.addAboveList(m_banner);
    m_frame.addDescription(localized(QStringLiteral("streamRules.description")));

    // A change comes as several signals: the list is built again once.
    connect(&m_config.streamRules(), &RecordListSignals::changed, this, &StreamRulesSettingsTab::scheduleRebuild);
    connect(&m_config.services(), &RecordListSignals::changed, this, [this] {
        // The flag rules out the in-place update at the next rebuild, so the test menus are built
        // afresh.
        m_servicesChanged = true; // a row's test menu lists them
        scheduleRebuild();
    });
    rebuild();
}

StreamRulesSettingsTab::~StreamRulesSettingsTab() = default;

void StreamRulesSettingsTab::addHeaderButtons()
{
    auto *sandbox = m_frame.addHeaderButton(QStringLiteral("testtube.2"), localized(QStringLiteral("streamRules.testSandbox")),
                                            QStringLiteral("rules-sandbox"));
    connect(sandbox, &QPushButton::clicked, this, &StreamRulesSettingsTab::showSandbox);

    auto *add = m_frame.addHeaderButton(QStringLiteral("plus"), localized(QStringLiteral("common.add")),
                                        QStringLiteral("rules-add"));
    auto *menu = new QMenu(add);
    QAction *blank = menu->addAction(localized(QStringLiteral("streamRules.blankRule")));
    blank->setObjectName(QStringLiteral("rules-add-blank"));
    connect(blank, &QAction::triggered, this, &StreamRulesSettingsTab::startBlankRule);
    menu->addSeparator();
    for (const StreamRuleTemplate kind : allCases<StreamRuleTemplate>()) {
        QAction *item = menu->addAction(
            SymbolIcon::icon(RuleSummaries::templateSymbol(kind), SystemColors::primary(palette())),
            menuText(StreamRuleTemplates::displayName(kind)));
        item->setObjectName(QStringLiteral("rules-add-") + toString(kind));
        connect(item, &QAction::triggered, this, [this, kind] { startRule(kind); });
    }
    add->setMenu(menu);
}

// A new rule is on, matches log text with an empty pattern, covers all services, runs at most 5
// times per hour and has a 30-second cooldown. Its order 0 is replaced with nextOrder when it is
// saved.
StreamRule StreamRulesSettingsTab::blankRule()
{
    StreamRule rule;
    rule.id = QUuid::createUuid();
    rule.enabled = true;
    rule.trigger = {StreamTrigger::TriggerType::logContains, QString()};
    rule.appliesTo = RuleScope::allServices();
    rule.maxExecutionsPerHour = 5;
    rule.cooldownSeconds = 30;
    rule.order = 0;
    return rule;
}

void StreamRulesSettingsTab::scheduleRebuild()
{
    m_frame.scheduleRebuild();
}

void StreamRulesSettingsTab::rebuild()
{
    // This call does the work now, so a pending scheduled rebuild would only repeat it.
    m_frame.cancelScheduledRebuild();
    const QList<StreamRule> sorted = m_config.streamRules().sortedByOrder();
    // When only enabled flags changed, the existing rows are updated and nothing is rebuilt.
    if (showEnabledInPlace(sorted))
        return;
    m_servicesChanged = false;
    m_rows.clear();
    // Records what the rows show only while no editor is open. With a draft it is nullopt, so the
    // next rebuild after the draft is a full one.
    m_shownRules = m_draft ? std::nullopt : std::optional(sorted);
    m_frame.takeRows();
    const QList<ServiceConfig> &services = m_config.services().all();
    StreamRuleRow::Actions actions;
    actions.moveUp = [this](qsizetype position) { moveRuleUp(position); };
    actions.moveDown = [this](qsizetype position) { moveRuleDown(position); };
    actions.setEnabled = [this](const StreamRule &rule, bool on) { return requestEnabled(rule, on); };
    actions.runTest = [this](const StreamRule &rule, const ServiceConfig &service) { runTest(rule, service); };
    actions.edit = [this](const StreamRule &rule) { startEditing(rule); };
    actions.remove = [this](const StreamRule &rule) { deleteRule(rule); };
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const StreamRule &rule = sorted.at(i);
        // Editing an existing rule puts the editor in that rule's place in the list; the editor
        // writes into the shared m_draft.
        if (m_draft && !m_creatingNew && m_editingId == rule.id) {
            m_list->addWidget(makeEditor());
            continue;
        }
        auto *section = new SettingsSection({}, this);
        auto *row = new StreamRuleRow(rule, i, sorted.size(), services, actions, section);
        m_rows.append(row);
        section->addWidget(row);
        m_list->addWidget(section);
    }
    // A new rule's editor goes after every existing row.
    if (m_draft && m_creatingNew) {
        auto *section = new SettingsSection(localized(QStringLiteral("streamRules.newRule")), this);
        section->setObjectName(QStringLiteral("rules-new-section"));
        section->addWidget(makeEditor());
        m_list->addWidget(section);
    }
    // The empty note appears only when there are no rules and no new draft is open.
    if (sorted.isEmpty() && !m_creatingNew) {
        auto *section = new SettingsSection({}, this);
        section->setObjectName(QStringLiteral("rules-empty"));
        auto *none = new SettingsLabel(localized(QStringLiteral("streamRules.empty")), SettingsFonts::caption(this),
                                       SettingsLabel::tertiary(), section);
        none->setWordWrap(true);
        section->addWidget(none);
        m_list->addWidget(section);
    }
    m_frame.showList();
}

bool StreamRulesSettingsTab::showEnabledInPlace(const QList<StreamRule> &sorted)
{
    // Any open draft, changed services, missing record or change in count forces a full rebuild.
    if (m_draft || m_servicesChanged || !m_shownRules || m_shownRules->size() != sorted.size()
        || m_rows.size() != sorted.size())
        return false;
    // Each shown rule gets the stored enabled flag and must then equal the stored rule. If only
    // rule 2 was switched, every copy matches and the update happens in place. Any other field
    // change or reordering forces a full rebuild.
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        StreamRule shown = m_shownRules->at(i);
        shown.enabled = sorted.at(i).enabled;
        if (!(shown == sorted.at(i)) || !m_rows.at(i))
            return false;
    }
    for (qsizetype i = 0; i < sorted.size(); ++i)
        m_rows.at(i)->showEnabled(sorted.at(i).enabled);
    // Records the new state for the next comparison.
    m_shownRules = sorted;
    return true;
}

QWidget *StreamRulesSettingsTab::makeEditor()
{
    StreamRuleEditor::Callbacks callbacks;
    callbacks.onSave = [this] { saveDraft(); };
    callbacks.onCancel = [this] { cancelDraft(); };
    callbacks.playSound = m_context.playSound;
    return new StreamRuleEditor(m_draft, m_config, std::move(callbacks), this);
}

void StreamRulesSettingsTab::startBlankRule()
{
    // The editor will be keyed to the name field after the rebuild, ready to type a name.
    m_draft = std::make_shared<StreamRule>(blankRule());
    m_editingId.reset();
    m_creatingNew = true;
    m_frame.focusAfterRebuild({QStringLiteral("rule-editor-name")});
    rebuild();
}

void StreamRulesSettingsTab::startRule(StreamRuleTemplate kind)
{
    m_draft = std::make_shared<StreamRule>(StreamRuleTemplates::makeRule(kind));
    m_editingId.reset();
    m_creatingNew = true;
    m_frame.focusAfterRebuild({QStringLiteral("rule-editor-name")});
    rebuild();
}

void StreamRulesSettingsTab::startEditing(const StreamRule &rule)
{
    m_draft = std::make_shared<StreamRule>(rule);
    m_editingId = rule.id;
    m_creatingNew = false;
    m_frame.focusAfterRebuild({QStringLiteral("rule-editor-name")});
    rebuild();
}

void StreamRulesSettingsTab::saveDraft()
{
    if (!m_draft)
        return;
    // Copied first, because resetDraft drops the shared draft.
    StreamRule rule = *m_draft;
    // A frequency pattern the engine would not read is stored as the form
    // showed it.
    if (rule.trigger.type == StreamTrigger::TriggerType::frequency)
        rule.trigger.pattern = TriggerPatternFields::settledFrequencyPattern(rule.trigger.pattern);
    // Read before resetDraft clears it.
    const bool creating = m_creatingNew;
    resetDraft();
    // Rules are checked from the top: a new one goes after the last rule,
    // also when another came meanwhile.
    if (creating)
        rule.order = m_config.streamRules().nextOrder();
    if (creating)
        m_config.streamRules().append(rule);
    else
        m_config.streamRules().replace(rule); // gone meanwhile: nothing changes
    // The keyboard goes to the saved row, not back to the window's start.
    focusRowAfterRebuild(rule.id);
    // Needed even when the store does not change (replacing a rule that is gone), because
    // resetDraft alone must take the editor down.
    scheduleRebuild();
    save();
}

void StreamRulesSettingsTab::cancelDraft()
{
    // Names the edit button of the rule's row and the add button. A new draft has no row of its
    // own.
    if (m_draft)
        focusRowAfterRebuild(m_draft->id);
    resetDraft();
    scheduleRebuild();
}

void StreamRulesSettingsTab::focusRowAfterRebuild(const QUuid &ruleId)
{
    m_frame.focusAfterRebuild({QStringLiteral("rule-edit-") + ruleId.toString(QUuid::WithoutBraces),
                               QStringLiteral("rules-add")});
}

void StreamRulesSettingsTab::resetDraft()
{
    m_draft.reset();
    m_editingId.reset();
    m_creatingNew = false;
}

void StreamRulesSettingsTab::deleteRule(const StreamRule &rule)
{
    // A copy: the caller's rule may be the very record that goes.
    const QUuid id = rule.id;
    // m_frame.rowDeleted gets the current sorted list, the id and the delete buttons' name prefix.
    // The rule is removed and saved only when it returns true.
    if (!m_frame.rowDeleted(m_config.streamRules().sortedByOrder(), id, QStringLiteral("rule-delete-")))
        return;
    m_config.streamRules().remove(id);
    save();
}

void StreamRulesSettingsTab::moveRuleUp(qsizetype position)
{
    // position is the row's index in the sorted list; the handle offers up only from index 1.
    m_config.streamRules().move(position, position - 1);
    save();
}

void StreamRulesSettingsTab::moveRuleDown(qsizetype position)
{
    m_config.streamRules().move(position, position + 1);
    save();
}

bool StreamRulesSettingsTab::requestEnabled(const StreamRule &rule, bool enabled)
{
    // Turning a rule off, or on when no action affects a service, happens at once. The return
    // value says whether the rule still exists; false makes the row put its switch back.
    if (!enabled || !rule.hasServiceAffectingAction()) {
        setRuleEnabled(enabled, rule.id);
        return m_config.streamRules().find(rule.id).has_value();
    }
    // Any other request while the box is open returns false, so that switch goes back to its
    // stored value.
    if (m_confirmation)
        return false; // one question at a time
    m_pendingDestructive = rule;
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("rules-confirm-enable"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(localized(QStringLiteral("streamRules.enableDestructiveTitle")));
    box->setText(localized(QStringLiteral("streamRules.enableDestructiveTitle")));
    box->setInformativeText(RuleSummaries::destructiveAlertMessage(rule));
    box->setTextFormat(Qt::PlainText);
    QPushButton *cancel = box->addButton(localized(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("rules-confirm-cancel"));
    QPushButton *enable = box->addButton(localized(QStringLiteral("streamRules.enable")), QMessageBox::DestructiveRole);
    enable->setObjectName(QStringLiteral("rules-confirm-enable-button"));
    // Return does the harmless thing.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Any way out but Enable (Cancel, Escape, the window's close button)
    // leaves the rule off.
    connect(box, &QDialog::finished, this, [this, box, enable] {
        // exchange empties the pending rule, so it is acted on once, and only when Enable was the
        // button clicked.
        const std::optional<StreamRule> pending = std::exchange(m_pendingDestructive, std::nullopt);
        if (box->clickedButton() == enable && pending)
            setRuleEnabled(true, pending->id);
    });
    // Kept so a second request is refused and closing the window can reject the box.
    m_confirmation = box;
    // open() returns at once and the answer comes through finished, so the switch reads false
    // until then.
    box->open();
    return false;
}

// Works from the stored record and changes only the flag, so the row's older copy cannot undo
// other edits.
void StreamRulesSettingsTab::setRuleEnabled(bool enabled, const QUuid &ruleId)
{
    const std::optional<StreamRule> stored = m_config.streamRules().find(ruleId);
    if (!stored)
        return; // gone meanwhile: nothing to change or save
    StreamRule rule = *stored;
    rule.enabled = enabled;
    m_config.streamRules().replace(rule);
    save();
}

void StreamRulesSettingsTab::runTest(const StreamRule &rule, const ServiceConfig &service)
{
    if (!m_context.ruleEngine)
        return;
    m_context.ruleEngine->manualTest(rule, service.id, true);
    m_lastTestResult = L10n::streamRulesTestedResult(rule.name, service.name);
    // The banner's life is m_resultLifetime from now. The timer's delay is set apart from it by
    // setTestResultTiming.
    m_lastTestResultExpiresAt = QDeadlineTimer(m_resultLifetime);
    refreshBanner();
    // Starting the timer again replaces a pending clearing.
    m_bannerClearing->start(m_resultClearDelay);
}

void StreamRulesSettingsTab::clearExpiredTestResult()
{
    // The stored expiry, not this test's: a later test keeps its banner.
    if (m_lastTestResultExpiresAt && m_lastTestResultExpiresAt->hasExpired())
        m_lastTestResult.reset();
    refreshBanner();
    // A clearing ahead of the expiry (a timer may fire a little early) tries
    // again when the banner is due.
    if (m_lastTestResult && m_lastTestResultExpiresAt) {
        // Rounded up to whole milliseconds with a floor of 1, so the retry does not come before
        // the expiry: 0.3 ms left gives 1 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_lastTestResultExpiresAt->remainingTimeAsDuration());
        m_bannerClearing->start(std::max(left, std::chrono::milliseconds(1)));
    }
}

void StreamRulesSettingsTab::setTestResultTiming(std::chrono::milliseconds lifetime, std::chrono::milliseconds clearDelay)
{
    m_resultLifetime = lifetime;
    m_resultClearDelay = clearDelay;
}

void StreamRulesSettingsTab::refreshBanner()
{
    // Visible only with a result and an unexpired deadline. The text is still set, empty when
    // there is no result.
    const bool shown = m_lastTestResult && m_lastTestResultExpiresAt && !m_lastTestResultExpiresAt->hasExpired();
    m_bannerText->setText(m_lastTestResult.value_or(QString()));
    m_banner->setAccessibleName(m_bannerText->text());
    m_banner->setVisible(shown);
}

void StreamRulesSettingsTab::showSandbox()
{
    // An open sandbox is raised, not opened a second time.
    if (OneWindow::raiseIfOpen(m_sandbox))
        return;
    auto *sheet = new StreamRuleSandboxSheet(m_context, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sandbox = sheet;
    sheet->open();
}

void StreamRulesSettingsTab::windowWillClose()
{
    // Drops the draft and rejects an open question; finished then clears the pending rule and
    // leaves it off.
    resetDraft();
    if (m_confirmation)
        m_confirmation->reject();
}

void StreamRulesSettingsTab::save()
{
    // With no saveAll given, changes stay in the config store only.
    if (m_context.saveAll)
        m_context.saveAll();
}
