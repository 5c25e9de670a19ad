/*
 * Builds one row of the rule list from its own copy of the rule: a reorder handle, the summary
 * column, the on/off switch, the test button and the edit and delete buttons. Each control only
 * calls one of the Actions callbacks the pane handed in. The row changes itself in one way only:
 * the enabled flag of its copy, through showEnabled. Every object name ends in the rule's id
 * without braces, so each control can be found by rule. servicesInScope filters the store's
 * services by the rule's scope, and testControl builds the test menu from that list.
 */
#include "settings/rules/StreamRuleRow.h"

#include "l10n/ListText.h"
#include "l10n/TextLookup.h"
#include "settings/SettingsLabel.h"
#include "settings/rules/RuleRowParts.h"
#include "settings/rules/RuleSummaries.h"
#include "widgets/MenuText.h"
#include "widgets/Palette.h"
#include "widgets/ReorderHandle.h"
#include "widgets/SwitchToggle.h"
#include "widgets/SymbolButton.h"
#include "widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// Returns a function that resolves the red palette colour against whichever palette it is given;
// the experimental note's text uses it.
SettingsLabel::ColorOf redText()
{
    return [](const QPalette &palette) { return Palette::red().resolve(palette); };
}

} // namespace

StreamRuleRow::StreamRuleRow(const StreamRule &rule, qsizetype position, qsizetype count,
                             const QList<ServiceConfig> &services, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_rule(rule)
    , m_actions(std::move(actions))
{
    // The id without braces keys every object name of the row, as "rule-row-" + id.
    const QString id = rule.id.toString(QUuid::WithoutBraces);
    setObjectName(QStringLiteral("rule-row-") + id);
    setAccessibleName(rule.name);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);

    // Up is offered only when position > 0 and down only when position < count - 1. With count 3,
    // row 0 has only down and row 2 only up. The lambdas pass the position the row was built with.
    auto *handle = new ReorderHandle(
        position > 0, position < count - 1, [this, position] { m_actions.moveUp(position); },
        [this, position] { m_actions.moveDown(position); }, this);
    handle->setContentsMargins(0, 2, 0, 0);
    handle->upButton()->setObjectName(QStringLiteral("rule-up-") + id);
    handle->downButton()->setObjectName(QStringLiteral("rule-down-") + id);
    // The handle's own accessible name gets the rule's name added, so each arrow says which rule
    // it moves.
    handle->upButton()->setAccessibleName(handle->upButton()->accessibleName() + QStringLiteral(": ") + rule.name);
    handle->downButton()->setAccessibleName(handle->downButton()->accessibleName() + QStringLiteral(": ") + rule.name);
    line->addWidget(handle, 0, Qt::AlignTop);
    line->addWidget(summaryColumn(), 1);

    m_switch = new SwitchToggle({}, this);
    m_switch->setObjectName(QStringLiteral("rule-switch-") + id);
    // Named by the rule; its state says whether the rule is on.
    m_switch->setAccessibleName(rule.name);
    // Set before the toggled connection is made, so the starting state sends nothing to the pane.
    m_switch->setChecked(rule.enabled);
    // Toggled, not clicked: a screen reader's toggle action does not click.
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) {
        // The switch keeps the new state the store took; a switch waiting
        // for its confirmation goes back to the stored value meanwhile.
        if (m_actions.setEnabled(m_rule, on)) {
            showEnabled(on);
            return;
        }
        // Without the blocker, putting the stored value back would emit toggled again and call
        // setEnabled a second time.
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(m_rule.enabled);
    });
    line->addWidget(m_switch, 0, Qt::AlignTop);

    // testControl returns a disabled button when no service lies in the rule's scope.
    m_test = testControl(services);
    m_test->setObjectName(QStringLiteral("rule-test-") + id);
    line->addWidget(m_test, 0, Qt::AlignTop);

    auto *edit = new SymbolButton(QStringLiteral("pencil"), 11, localized(QStringLiteral("streamRules.edit"), {rule.name}),
                                  std::nullopt, this);
    edit->setObjectName(QStringLiteral("rule-edit-") + id);
    connect(edit, &QToolButton::clicked, this, [this] { m_actions.edit(m_rule); });
    line->addWidget(edit, 0, Qt::AlignTop);
    auto *remove = new SymbolButton(QStringLiteral("trash"), 11, localized(QStringLiteral("streamRules.delete"), {rule.name}),
                                    Palette::red(), this);
    remove->setObjectName(QStringLiteral("rule-delete-") + id);
    // Passes the row's copy; deleteRule takes the id before the store changes.
    connect(remove, &QToolButton::clicked, this, [this] { m_actions.remove(m_rule); });
    line->addWidget(remove, 0, Qt::AlignTop);
}

QList<ServiceConfig> StreamRuleRow::servicesInScope(const StreamRule &rule, const QList<ServiceConfig> &services)
{
    // An all-services scope returns the list unchanged. Otherwise the filter keeps store order and
    // drops scope ids that match no service: services A, B, C with scope {C, A} give A, C.
    if (rule.appliesTo.isAllServices())
        return services;
    QList<ServiceConfig> offered;
    for (const ServiceConfig &service : services) {
        if (rule.appliesTo.serviceIds().contains(service.id))
            offered.append(service);
    }
    return offered;
}

void StreamRuleRow::showEnabled(bool enabled)
{
    // Keeps the copy in step, so a later refused toggle puts the switch back to the last state the
    // row showed.
    m_rule.enabled = enabled;
    m_dot->setOn(enabled);
    // Unchanged, the switch sends nothing: a screen reader hears the one
    // change the user made.
    const QSignalBlocker quiet(m_switch);
    m_switch->setChecked(enabled);
}

QWidget *StreamRuleRow::summaryColumn()
{
    const QString id = m_rule.id.toString(QUuid::WithoutBraces);
    auto *column = new QWidget(this);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    m_dot = new StatusDot(m_rule.enabled, column);
    m_dot->setObjectName(QStringLiteral("rule-dot-") + id);
    header->addWidget(m_dot);
    auto *name = new SettingsLabel(m_rule.name, SettingsFonts::sized(this, 13, QFont::DemiBold), SettingsLabel::primary(),
                                   column);
    name->setObjectName(QStringLiteral("rule-name-") + id);
    // Whole at any width and in any language: a long name wraps. Its badge
    // stays beside it.
    name->setWordWrap(true);
    // A Maximum horizontal policy stops the name from growing past its size hint. The badge then
    // sits right after the name, and the stretch after the header takes the spare room.
    QSizePolicy namePolicy = name->sizePolicy();
    namePolicy.setHorizontalPolicy(QSizePolicy::Maximum);
    name->setSizePolicy(namePolicy);
    header->addWidget(name, 1);
    // The badge kind comes from RuleSummaries::badge. The experimental badge's tooltip is the
    // rule's note text.
    switch (RuleSummaries::badge(m_rule)) {
    case RuleSummaries::Badge::experimental: {
        auto *badge = new RuleBadge(QStringLiteral("flask.fill"), localized(QStringLiteral("streamRules.experimental")),
                                    Palette::red(), column);
        badge->setObjectName(QStringLiteral("rule-badge-") + id);
        badge->setToolTip(*m_rule.experimentalNote);
        header->addWidget(badge);
        break;
    }
    case RuleSummaries::Badge::destructive: {
        auto *badge = new RuleBadge(QStringLiteral("exclamationmark.triangle.fill"),
                                    localized(QStringLiteral("streamRules.destructive")), Palette::amber(), column);
        badge->setObjectName(QStringLiteral("rule-badge-") + id);
        badge->setToolTip(localized(QStringLiteral("streamRules.destructiveHelp")));
        header->addWidget(badge);
        break;
    }
    case RuleSummaries::Badge::none:
        break;
    }
    header->addStretch();
    stack->addLayout(header);

    // The note box depends only on the note being present, not on which badge was chosen.
    if (m_rule.experimentalNote) {
        auto *note = new TintedBox(Palette::red(), 0.08, 4, column);
        note->setObjectName(QStringLiteral("rule-note-") + id);
        auto *noteLine = new QHBoxLayout(note);
        noteLine->setContentsMargins(6, 6, 6, 6);
        noteLine->setSpacing(4);
        auto *symbol = new QLabel(note);
        // The symbol is drawn at the widget's device pixel ratio, so it stays sharp on
        // high-density screens.
        const int glyph = SymbolIcon::glyphSize(9);
        symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("info.circle.fill"), glyph, Palette::red().resolve(this),
                                             devicePixelRatioF()));
        noteLine->addWidget(symbol, 0, Qt::AlignTop);
        auto *text = new SettingsLabel(*m_rule.experimentalNote, SettingsFonts::sized(this, 10), redText(), note);
        text->setWordWrap(true);
        noteLine->addWidget(text, 1);
        stack->addWidget(note);
    }

    auto *trigger = new SettingsLabel(RuleSummaries::triggerSummary(m_rule.trigger), SettingsFonts::sized(this, 10),
                                      SettingsLabel::secondary(), column);
    trigger->setObjectName(QStringLiteral("rule-trigger-") + id);
    trigger->setWordWrap(true);
    stack->addWidget(summaryLine(QStringLiteral("streamRules.triggerLabel"), trigger));

    // Symbols and names are filled in step, in action order. The strip shows the symbols, and the
    // localized list of the names goes with them.
    QStringList symbols;
    QStringList names;
    for (const StreamAction &action : m_rule.actions) {
        symbols << QLatin1String(kindOf(action.type).symbol);
        names << StreamAction::displayName(action.type);
    }
    auto *strip = new SymbolStrip(symbols, 9, localizedList(names), column);
    strip->setObjectName(QStringLiteral("rule-actions-") + id);
    stack->addWidget(summaryLine(QStringLiteral("streamRules.actionsLabel"), strip));

    auto *scope = new SettingsLabel(RuleSummaries::scopeSummary(m_rule.appliesTo), SettingsFonts::sized(this, 10),
                                    SettingsLabel::secondary(), column);
    scope->setObjectName(QStringLiteral("rule-scope-") + id);
    stack->addWidget(summaryLine(QStringLiteral("streamRules.appliesToLabel"), scope));
    return column;
}

// Puts a small fixed-width label at the top left, with the value beside it. The value is
// reparented into the line's panel.
QWidget *StreamRuleRow::summaryLine(const QString &labelKey, QWidget *value)
{
    auto *panel = new QWidget(this);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *label = new SettingsLabel(localized(labelKey), SettingsFonts::sized(this, 10), SettingsLabel::tertiary(), panel);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(label, 0, Qt::AlignTop);
    value->setParent(panel);
    // A value with a Fixed horizontal policy keeps its own width, and the stretch after it takes
    // the spare room. Any other value takes all the spare room.
    if (value->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed) {
        // A fixed strip of symbols keeps to the label; the room goes after it.
        row->addWidget(value, 0, Qt::AlignVCenter);
        row->addStretch(1);
    } else {
        row->addWidget(value, 1);
    }
    return panel;
}

QAbstractButton *StreamRuleRow::testControl(const QList<ServiceConfig> &services)
{
    const QList<ServiceConfig> offered = servicesInScope(m_rule, services);
    // With no service in scope, the row gets a disabled play button whose text explains why.
    if (offered.isEmpty()) {
        auto *button = new SymbolButton(QStringLiteral("play.fill"), 11,
                                        localized(QStringLiteral("streamRules.noScopeMatch")), std::nullopt, this);
        button->setEnabled(false);
        return button;
    }
    auto *button = new SymbolButton(QStringLiteral("play.fill"), 11, localized(QStringLiteral("streamRules.testRuleHelp")),
                                    Palette::green(), this);
    // Every row has one: its name says which rule it fires.
    button->setAccessibleName(localized(QStringLiteral("streamRules.testRuleNamed"), {m_rule.name}));
    auto *menu = new QMenu(button);
    const QString header = localized(QStringLiteral("streamRules.runOnServiceSection"));
    menu->addSection(header);
    // A menu is as wide as its items: short service names would cut the header.
    menu->setMinimumWidth(menu->fontMetrics().horizontalAdvance(header) + 6 * menu->fontMetrics().averageCharWidth());
    for (const ServiceConfig &service : offered) {
        QAction *item = menu->addAction(menuText(service.iconEmoji + QLatin1Char(' ') + service.name));
        item->setObjectName(QStringLiteral("rule-test-service-") + service.id.toString(QUuid::WithoutBraces));
        // The service is captured by value, so each item keeps its own ServiceConfig for the
        // callback.
        connect(item, &QAction::triggered, this, [this, service] { m_actions.runTest(m_rule, service); });
    }
    button->setMenu(menu);
    // InstantPopup opens the menu on any click; the button has no action of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
}
