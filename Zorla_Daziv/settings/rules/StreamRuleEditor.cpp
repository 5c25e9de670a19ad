/*
 * Builds the form that edits one stream rule in place: name, trigger, actions, the services it
 * applies to, rate limits, then Cancel and Save. Each control writes straight into the shared
 * draft; nothing is copied back at the end, and Save and Cancel only call the owner's callbacks.
 * Three areas are rebuilt from the draft when it changes shape: the trigger's pattern controls
 * when the type changes, the action rows when an action is added or removed, and the service boxes
 * when the scope switches. Each rebuild empties its layout through clear, which defers deleting
 * the old widgets, then shows the new widgets itself.
 */
#include "settings/rules/StreamRuleEditor.h"

#include "l10n/NumberTexts.h"
#include "l10n/TextLookup.h"
#include "settings/SettingsField.h"
#include "settings/SettingsLabel.h"
#include "settings/rules/RuleSummaries.h"
#include "settings/rules/SmallStepper.h"
#include "settings/rules/StreamActionRow.h"
#include "settings/rules/TriggerPatternFields.h"
#include "state/ConfigModel.h"
#include "widgets/Divider.h"
#include "widgets/InertControl.h"
#include "widgets/MenuText.h"
#include "widgets/Palette.h"
#include "widgets/SegmentedPicker.h"
#include "widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using TriggerType = StreamTrigger::TriggerType;

// Takes every item out of a layout; widgets go on the next turn, since the
// control that led here may be among them.
void clear(QLayout *layout)
{
    // takeAt(0) until it returns null empties the layout from front to back.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Unparenting takes the widget off the form at once, while deleteLater waits until
            // control is back in the event loop.
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            // A nested layout is emptied of its widgets first; deleting its item below then
            // deletes the inner layout itself.
            clear(inner);
        }
        // Deleting a widget's item frees only the item, not the widget.
        delete item;
    }
}

QLineEdit *patternEdit(const QString &placeholder, const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setFont(SettingsFonts::mono(12));
    // Patterns read left to right even in a right-to-left form.
    edit->setLayoutDirection(Qt::LeftToRight);
    edit->setPlaceholderText(placeholder);
    return edit;
}

} // namespace

StreamRuleEditor::StreamRuleEditor(std::shared_ptr<StreamRule> draft, const ConfigModel &config, Callbacks callbacks,
                                   QWidget *parent)
    : QWidget(parent)
    , m_draft(std::move(draft))
    , m_config(config)
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("rule-editor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(12);
    // Sections appear in this order on screen. buttons() comes last and creates m_save, which
    // showSaveReason needs before it can run.
    column->addWidget(nameSection());
    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addWidget(triggerSection());
    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addWidget(actionsSection());
    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addWidget(scopeSection());
    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addWidget(limitsSection());
    column->addLayout(buttons());
}

QWidget *StreamRuleEditor::heading(const QString &key)
{
    QFont font = SettingsFonts::subheadline(this);
    font.setBold(true);
    return new SettingsLabel(localized(key), font, SettingsLabel::primary(), this);
}

QWidget *StreamRuleEditor::nameSection()
{
    auto *name = new QLineEdit(m_draft->name, this);
    name->setObjectName(QStringLiteral("rule-editor-name"));
    name->setPlaceholderText(localized(QStringLiteral("streamRuleEditor.ruleNamePlaceholder")));
    // The text was given to the constructor before this connect, so nothing runs while the form is
    // built. Afterwards, every change refreshes the reason Save gives.
    connect(name, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Not trimmed: a name of blanks is a name.
        m_draft->name = text;
        showSaveReason();
    });
    connect(name, &QLineEdit::returnPressed, this, [this] {
        // Return saves only under the same test the Save button applies.
        if (InertControl::looksEnabled(m_save))
            m_callbacks.onSave();
    });
    return new SettingsField(localized(QStringLiteral("streamRuleEditor.ruleName")), name, this);
}

void StreamRuleEditor::showSaveReason()
{
    // While the name is empty, Save carries a reason that marks it inert. Any text, even blanks,
    // clears the reason.
    InertControl::setReason(m_save, m_draft->name.isEmpty() ? localized(QStringLiteral("common.saveNeedsName")) : QString());
}

QWidget *StreamRuleEditor::triggerSection()
{
    auto *section = new QWidget(this);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(heading(QStringLiteral("streamRuleEditor.trigger")));
    auto *kind = new QComboBox(section);
    kind->setObjectName(QStringLiteral("rule-editor-type"));
    for (const StreamTriggerKind &choice : streamTriggerKinds)
        kind->addItem(localized(QLatin1String(choice.labelKey)), int(choice.type));
    // 200 wide, or wider where a language's longest choice needs it: the row
    // has room beside it.
    kind->setMaximumWidth(std::max(200, kind->sizeHint().width()));
    // Each item's data is its trigger type as an int, so findData selects the draft's type.
    kind->setCurrentIndex(kind->findData(int(m_draft->trigger.type)));
    connect(kind, &QComboBox::activated, this,
            [this, kind](int index) { setTriggerType(TriggerType(kind->itemData(index).toInt())); });
    auto *typeRow = new QHBoxLayout;
    auto *typeLabel = new SettingsLabel(localized(QStringLiteral("streamRuleEditor.type")), SettingsFonts::sized(this, 12),
                                        SettingsLabel::primary(), section);
    // The buddy lets the label's mnemonic move focus to the combo box.
    typeLabel->setBuddy(kind);
    typeRow->addWidget(typeLabel);
    typeRow->addWidget(kind);
    typeRow->addStretch();
    column->addLayout(typeRow);
    // This layout holds only the current panel, which fillTriggerControls replaces.
    m_triggerControls = new QVBoxLayout;
    m_triggerControls->setSpacing(4);
    column->addLayout(m_triggerControls);
    fillTriggerControls();
    return section;
}

void StreamRuleEditor::setTriggerType(StreamTrigger::TriggerType type)
{
    // Picking the current type again leaves both the pattern and the controls as they are.
    if (m_draft->trigger.type == type)
        return;
    m_draft->trigger.type = type;
    // The pattern stays; only a frequency pattern the engine would not read
    // takes the values the form shows for it.
    if (type == TriggerType::frequency)
        m_draft->trigger.pattern = TriggerPatternFields::settledFrequencyPattern(m_draft->trigger.pattern);
    // Other types take the old pattern as it stands. "timeout" kept from logContains selects no
    // level under logLevel.
    fillTriggerControls();
}

void StreamRuleEditor::fillTriggerControls()
{
    // One row per kind of trigger, in the order of streamTriggerKinds: the
    // controls of its pattern.
    struct ControlsRow {
        TriggerType type;
        void (StreamRuleEditor::*controls)(QWidget *panel, QVBoxLayout *column);
    };
    // The table is indexed by the type's value, so each row must sit at its type's place; the
    // asserts below check this.
    static constexpr ControlsRow rows[] = {
        {TriggerType::logContains, &StreamRuleEditor::textPatternControls},
        {TriggerType::logRegex, &StreamRuleEditor::textPatternControls},
        {TriggerType::logLevel, &StreamRuleEditor::levelControls},
        {TriggerType::healthCheckFailed, &StreamRuleEditor::failuresControls},
        {TriggerType::processExited, &StreamRuleEditor::exitControls},
        {TriggerType::frequency, &StreamRuleEditor::frequencyControls},
        {TriggerType::absence, &StreamRuleEditor::absenceControls},
    };
    static_assert(std::size(rows) == std::size(streamTriggerKinds), "every kind of trigger has its controls");
    static_assert(rowsInCaseOrder(rows));

    // The old panel goes first, so m_triggerControls never holds two panels.
    clear(m_triggerControls);
    QWidget *panel = new QWidget(this);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_triggerControls->addWidget(panel);
    (this->*rows[std::size_t(m_draft->trigger.type)].controls)(panel, column);
    // Shown now: added to a form on screen, it would wait for the next turn.
    panel->show();
}

void StreamRuleEditor::textPatternControls(QWidget *panel, QVBoxLayout *column)
{
    // Contains and regex share one field and differ only in their texts and the hint. The regex is
    // not checked here.
    const bool regex = m_draft->trigger.type == TriggerType::logRegex;
    QLineEdit *edit = patternEdit(
        localized(regex ? QStringLiteral("streamRuleEditor.regexPlaceholder") : QStringLiteral("streamRuleEditor.patternPlaceholder")),
        m_draft->trigger.pattern, panel);
    edit->setObjectName(QStringLiteral("rule-editor-pattern"));
    // Each change writes the whole pattern at once.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) { m_draft->trigger.pattern = text; });
    column->addWidget(new SettingsField(
        localized(regex ? QStringLiteral("streamRuleEditor.regexLabel") : QStringLiteral("streamRuleEditor.patternLabel")),
        edit, panel));
    if (regex) {
        auto *hint = new SettingsLabel(localized(QStringLiteral("streamRuleEditor.captureHint")),
                                       SettingsFonts::sized(this, 9),
                                       [](const QPalette &palette) { return Palette::blue().resolve(palette); }, panel);
        hint->setWordWrap(true);
        column->addWidget(hint);
    }
}

void StreamRuleEditor::levelControls(QWidget *panel, QVBoxLayout *column)
{
    auto *level = new SegmentedPicker({{localized(QStringLiteral("streamRuleEditor.levelError")), QStringLiteral("error")},
                                       {localized(QStringLiteral("streamRuleEditor.levelWarn")), QStringLiteral("warn")},
                                       {localized(QStringLiteral("streamRuleEditor.levelInfo")), QStringLiteral("info")}},
                                      200, panel);
    level->setObjectName(QStringLiteral("rule-editor-level"));
    level->setCurrentValue(m_draft->trigger.pattern); // another text chooses none
    // activated comes only from a user's pick, so setCurrentValue above writes nothing.
    connect(level, &SegmentedPicker::activated, this,
            [this](const QVariant &value) { m_draft->trigger.pattern = value.toString(); });
    auto *field = new SettingsField(localized(QStringLiteral("streamRuleEditor.level")), level, panel);
    column->addWidget(field);
}

void StreamRuleEditor::failuresControls(QWidget *panel, QVBoxLayout *column)
{
    // The failure count is kept as the raw text typed, with no validator. "3" is only a
    // placeholder shown while the field is empty.
    auto *edit = new QLineEdit(m_draft->trigger.pattern, panel);
    edit->setObjectName(QStringLiteral("rule-editor-failures"));
    edit->setFixedWidth(60);
    edit->setPlaceholderText(QStringLiteral("3"));
    connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) { m_draft->trigger.pattern = text; });
    column->addWidget(new SettingsField(localized(QStringLiteral("streamRuleEditor.consecutiveFailuresLabel")), edit, panel));
}

void StreamRuleEditor::exitControls(QWidget *panel, QVBoxLayout *column)
{
    auto *text = new SettingsLabel(localized(QStringLiteral("streamRuleEditor.processExitedDesc")),
                                   SettingsFonts::caption(this), SettingsLabel::tertiary(), panel);
    text->setObjectName(QStringLiteral("rule-editor-exit-text"));
    text->setWordWrap(true);
    column->addWidget(text);
}

void StreamRuleEditor::frequencyControls(QWidget *panel, QVBoxLayout *column)
{
    const QString &pattern = m_draft->trigger.pattern;
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    const QString countName = localized(QStringLiteral("streamRuleEditor.count"));
    // Count runs from 2 to 100 by 1, and seconds from 10 to 3600 by 10. Values read from the
    // pattern may lie outside these ranges and are shown as they are.
    auto *count = new SmallStepper(TriggerPatternFields::frequencyCount(pattern), 2, 100, 1,
                                   [](qint64 n) { return QString::number(n); }, countName, panel);
    count->setObjectName(QStringLiteral("rule-editor-count"));
    const QString secondsName = localized(QStringLiteral("streamRuleEditor.seconds"));
    auto *seconds = new SmallStepper(TriggerPatternFields::frequencySeconds(pattern), 10, 3600, 10,
                                     [](qint64 n) { return NumberTexts::seconds(n); }, secondsName, panel);
    seconds->setObjectName(QStringLiteral("rule-editor-seconds"));
    connect(count, &SmallStepper::stepped, this, [this, seconds](qint64 n) {
        m_draft->trigger.pattern = TriggerPatternFields::withFrequencyCount(m_draft->trigger.pattern, n);
        // The pattern is rewritten as a whole, so the other stepper is set to what it now holds.
        // setValue emits no stepped, so the two steppers do not feed each other.
        seconds->setValue(TriggerPatternFields::frequencySeconds(m_draft->trigger.pattern));
    });
    connect(seconds, &SmallStepper::stepped, this, [this, count](qint64 n) {
        m_draft->trigger.pattern = TriggerPatternFields::withFrequencySeconds(m_draft->trigger.pattern, n);
        count->setValue(TriggerPatternFields::frequencyCount(m_draft->trigger.pattern));
    });
    row->addWidget(new SettingsField(countName, count, panel));
    row->addWidget(new SettingsLabel(localized(QStringLiteral("streamRuleEditor.errorsIn")),
                                     SettingsFonts::sized(this, 11), SettingsLabel::primary(), panel),
                   0, Qt::AlignBottom);
    row->addWidget(new SettingsField(secondsName, seconds, panel));
    row->addStretch();
    column->addLayout(row);
}

void StreamRuleEditor::absenceControls(QWidget *panel, QVBoxLayout *column)
{
    const QString &pattern = m_draft->trigger.pattern;
    QLineEdit *edit = patternEdit(localized(QStringLiteral("streamRuleEditor.absencePatternPlaceholder")),
                                  TriggerPatternFields::absenceText(pattern), panel);
    edit->setObjectName(QStringLiteral("rule-editor-absence-text"));
    // The pattern keeps text and minutes apart with ":", so the text
    // cannot hold one.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^:]*")), edit));
    column->addWidget(new SettingsField(localized(QStringLiteral("streamRuleEditor.absencePatternLabel")), edit, panel));
    auto *row = new QHBoxLayout;
    const QString notSeen = localized(QStringLiteral("streamRuleEditor.alertNotSeen"));
    row->addWidget(new SettingsLabel(notSeen, SettingsFonts::sized(this, 11), SettingsLabel::primary(), panel));
    auto *minutes = new SmallStepper(
        TriggerPatternFields::absenceMinutes(pattern), 1, 60, 1,
        [](qint64 n) { return NumberTexts::minutes(n); }, notSeen, panel);
    minutes->setObjectName(QStringLiteral("rule-editor-minutes"));
    // Text and minutes each rewrite only their own part of the pattern through
    // TriggerPatternFields.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_draft->trigger.pattern = TriggerPatternFields::withAbsenceText(m_draft->trigger.pattern, text);
    });
    connect(minutes, &SmallStepper::stepped, this, [this](qint64 n) {
        m_draft->trigger.pattern = TriggerPatternFields::withAbsenceMinutes(m_draft->trigger.pattern, n);
    });
    row->addWidget(minutes);
    row->addStretch();
    column->addLayout(row);
}

QWidget *StreamRuleEditor::actionsSection()
{
    auto *section = new QWidget(this);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->addWidget(heading(QStringLiteral("streamRuleEditor.actionsHeader")));
    header->addStretch();
    auto *add = new QToolButton(section);
    add->setObjectName(QStringLiteral("rule-editor-add-action"));
    add->setText(localized(QStringLiteral("streamRuleEditor.addAction")));
    add->setIcon(SymbolIcon::icon(QStringLiteral("plus"), SystemColors::accent(palette())));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setAutoRaise(true);
    add->setFont(SettingsFonts::sized(this, 11));
    // InstantPopup opens the menu on any press; the button has no action of its own.
    add->setPopupMode(QToolButton::InstantPopup);
    add->setFocusPolicy(Qt::StrongFocus);
    auto *menu = new QMenu(add);
    for (const StreamActionKind &row : streamActionKinds) {
        const StreamAction::ActionType type = row.type;
        QAction *item = menu->addAction(SymbolIcon::icon(QLatin1String(row.symbol), SystemColors::primary(palette())),
                                        menuText(StreamAction::displayName(type)));
        item->setObjectName(QStringLiteral("rule-editor-add-") + toString(type));
        // The type is captured by value. Each item adds an action with its type's preset and
        // rebuilds every row.
        connect(item, &QAction::triggered, this, [this, type] { addAction(type); });
    }
    add->setMenu(menu);
    header->addWidget(add);
    column->addLayout(header);
    m_actions = new QVBoxLayout;
    m_actions->setSpacing(4);
    column->addLayout(m_actions);
    fillActions();
    return section;
}

void StreamRuleEditor::addAction(StreamAction::ActionType type)
{
    m_draft->actions.append(StreamActionRow::newAction(type));
    fillActions();
}

void StreamRuleEditor::deleteAction(qsizetype index)
{
    // The index comes from a row's remove callback and may belong to an older list. An index out
    // of range does nothing.
    if (index < 0 || index >= m_draft->actions.size())
        return;
    m_draft->actions.removeAt(index);
    fillActions();
}

void StreamRuleEditor::fillActions()
{
    // Every row is rebuilt, so each row's index again matches its action's place in the draft.
    clear(m_actions);
    for (qsizetype i = 0; i < m_draft->actions.size(); ++i) {
        const QUuid id = m_draft->actions.at(i).id;
        StreamActionRow::Callbacks callbacks;
        // Written to the action with the row's id at the row's place; a row
        // left over from an older list writes nowhere.
        callbacks.write = [this, i, id](const StreamAction &action) {
            // Take rows built for [A, B]. After A is removed, an old B row still carries i = 1 and
            // B's id. Index 1 is now past the end, so its write is dropped.
            if (i < m_draft->actions.size() && m_draft->actions.at(i).id == id)
                m_draft->actions[i] = action;
        };
        // Remove carries only the index; deleteAction's bound check is the only guard on it.
        callbacks.remove = [this, i] { deleteAction(i); };
        // playSound is passed on as it is and may be unset.
        callbacks.playSound = m_callbacks.playSound;
        m_actions->addWidget(new StreamActionRow(i, m_draft->actions.at(i), std::move(callbacks), this));
    }
    // With no actions, a caption takes the place of the rows.
    if (m_draft->actions.isEmpty()) {
        auto *none = new SettingsLabel(localized(QStringLiteral("streamRuleEditor.noActions")), SettingsFonts::caption(this),
                                       SettingsLabel::tertiary(), this);
        none->setObjectName(QStringLiteral("rule-editor-no-actions"));
        m_actions->addWidget(none);
    }
    // Widgets added to a form already on screen stay hidden until they are shown.
    for (int i = 0; i < m_actions->count(); ++i) {
        if (QWidget *widget = m_actions->itemAt(i)->widget())
            widget->show();
    }
}

QWidget *StreamRuleEditor::scopeSection()
{
    auto *section = new QWidget(this);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(heading(QStringLiteral("streamRuleEditor.appliesTo")));
    m_scopePicker = new SegmentedPicker({{localized(QStringLiteral("streamRuleEditor.allServices")), true},
                                         {localized(QStringLiteral("streamRuleEditor.specific")), false}},
                                        250, section);
    m_scopePicker->setObjectName(QStringLiteral("rule-editor-scope"));
    // The group is read by the heading above it.
    m_scopePicker->setAccessibleName(localized(QStringLiteral("streamRuleEditor.appliesTo")));
    // A picker value of true means all services and false means specific.
    m_scopePicker->setCurrentValue(m_draft->appliesTo.isAllServices());
    connect(m_scopePicker, &SegmentedPicker::activated, this, [this](const QVariant &all) { setAppliesToAll(all.toBool()); });
    column->addWidget(m_scopePicker);
    m_scope = new QVBoxLayout;
    m_scope->setSpacing(4);
    column->addLayout(m_scope);
    fillScope();
    return section;
}

void StreamRuleEditor::setAppliesToAll(bool all)
{
    // Choosing the current scope again keeps the list of ticked services.
    if (all == m_draft->appliesTo.isAllServices())
        return;
    if (all) {
        m_draft->appliesTo = RuleScope::allServices();
    } else {
        // Specific starts with every service there is ticked.
        QList<QUuid> ids;
        // These are the configured services at this moment. A service added later is not in the
        // list.
        for (const ServiceConfig &service : m_config.services())
            ids.append(service.id);
        m_draft->appliesTo = RuleScope::specific(ids);
    }
    // This keeps the picker in step when the change does not come from the picker.
    m_scopePicker->setCurrentValue(all);
    fillScope();
}

void StreamRuleEditor::setServiceSelected(const QUuid &serviceId, bool selected)
{
    if (m_draft->appliesTo.isAllServices())
        return;
    // The ids are copied from the stored list, so ids of services that have no box here stay in
    // it.
    QList<QUuid> ids = m_draft->appliesTo.serviceIds();
    if (selected)
        ids.append(serviceId);
    else
        ids.removeAll(serviceId);
    // Unticking the last box leaves a specific scope with no ids, not all services.
    m_draft->appliesTo = RuleScope::specific(ids);
}

void StreamRuleEditor::fillScope()
{
    clear(m_scope);
    // With all services, the area stays empty.
    if (m_draft->appliesTo.isAllServices())
        return;
    for (const ServiceConfig &service : m_config.services()) {
        auto *box = new QCheckBox(menuText(service.iconEmoji + QLatin1Char(' ') + service.name), this);
        box->setObjectName(QStringLiteral("rule-editor-service-") + service.id.toString(QUuid::WithoutBraces));
        box->setAccessibleName(service.name);
        box->setFont(SettingsFonts::sized(this, 11));
        // The box is ticked before toggled is connected, so building writes nothing.
        box->setChecked(m_draft->appliesTo.serviceIds().contains(service.id));
        connect(box, &QAbstractButton::toggled, this,
                [this, id = service.id](bool on) { setServiceSelected(id, on); });
        m_scope->addWidget(box);
        box->show();
    }
}

namespace {

// The cooldown's choices, in the unit texts of the language.
QList<SegmentedPicker::Option> cooldownOptions(qint64 stored)
{
    const auto text = [](qint64 seconds) {
        // 300 gives 5 minutes, 120 gives 2 minutes, and 90 gives 90 seconds.
        return seconds >= 60 && seconds % 60 == 0 ? NumberTexts::minutes(seconds / 60) : NumberTexts::seconds(seconds);
    };
    QList<SegmentedPicker::Option> options;
    // 60 is forced to a seconds text, although `text` would give 1 minute.
    for (const qint64 seconds : {qint64(10), qint64(30), qint64(60), qint64(300)})
        options.append({seconds == 60 ? NumberTexts::seconds(60) : text(seconds), seconds});
    // A stored value that is none of them (a template's 1 s or 2 min) is a
    // choice of its own, in its place by length, so it is seen and heard.
    if (std::none_of(options.cbegin(), options.cend(), [stored](const auto &option) { return option.value.toLongLong() == stored; })) {
        // `later` is the first longer option, and inserting before it keeps the order by length. A
        // stored 1 goes first, 120 goes before 300, and 600 goes after every option.
        const auto later = std::find_if(options.cbegin(), options.cend(),
                                        [stored](const auto &option) { return option.value.toLongLong() > stored; });
        // The position is taken as an offset because the insert may invalidate `later`.
        options.insert(later - options.cbegin(), {text(stored), stored});
    }
    return options;
}

} // namespace

QWidget *StreamRuleEditor::limitsSection()
{
    auto *section = new QWidget(this);
    auto *row = new QHBoxLayout(section);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    const QString maxName = localized(QStringLiteral("streamRuleEditor.maxPerHour"));
    // Maximum runs per hour go from 1 to 50; a stored value outside that range is shown as it is.
    auto *perHour = new SmallStepper(m_draft->maxExecutionsPerHour, 1, 50, 1, [](qint64 n) { return QString::number(n); },
                                     maxName, section);
    perHour->setObjectName(QStringLiteral("rule-editor-max-per-hour"));
    // Only a user's step writes; the value given at construction does not.
    connect(perHour, &SmallStepper::stepped, this, [this](qint64 n) { m_draft->maxExecutionsPerHour = n; });
    row->addWidget(new SettingsField(maxName, perHour, section), 0, Qt::AlignTop);
    auto *cooldown = new SegmentedPicker(cooldownOptions(m_draft->cooldownSeconds), 200, section);
    cooldown->setObjectName(QStringLiteral("rule-editor-cooldown"));
    // The stored value always matches one option, since cooldownOptions adds it when it is
    // missing.
    cooldown->setCurrentValue(m_draft->cooldownSeconds);
    connect(cooldown, &SegmentedPicker::activated, this,
            [this](const QVariant &seconds) { m_draft->cooldownSeconds = seconds.toLongLong(); });
    auto *cooldownField = new SettingsField(localized(QStringLiteral("streamRuleEditor.cooldown")), cooldown, section);
    row->addWidget(cooldownField, 0, Qt::AlignTop);
    row->addStretch();
    return section;
}

QLayout *StreamRuleEditor::buttons()
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *cancel = new QPushButton(localized(QStringLiteral("common.cancel")), this);
    cancel->setObjectName(QStringLiteral("rule-editor-cancel"));
    // With autoDefault off, Return goes to Save and never to Cancel.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { m_callbacks.onCancel(); });
    row->addWidget(cancel);
    m_save = new QPushButton(localized(QStringLiteral("common.save")), this);
    m_save->setObjectName(QStringLiteral("rule-editor-save"));
    m_save->setDefault(true);
    showSaveReason();
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The form's Return presses the default button even while it is inert.
        if (InertControl::looksEnabled(m_save))
            m_callbacks.onSave();
    });
    row->addWidget(m_save);
    return row;
}

void StreamRuleEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    // The background is a faint blue tint, 3% opacity, on a rounded card behind the whole form.
    painter.fillPath(shape, Palette::blue().withAlpha(0.03).resolve(this));
}
