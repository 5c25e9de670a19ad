/*
 * Builds the form for one process filter rule and keeps a private copy of it as the draft. Every
 * field edit writes into that draft and runs follow(), which brings visibility, labels and the
 * Test and Save states up to date and then emits draftChanged with the whole draft. The pane
 * drives testing from outside. setTesting marks the Test button busy. setTestResults and
 * setTestProblem each store one outcome and clear the other, then showResults redraws the count
 * label and the results box from that outcome. shownResults reads the box's rows back as text.
 */
#include "settings/filters/ProcessFilterRuleEditor.h"

#include "l10n/CountedText.h"
#include "l10n/TextLookup.h"
#include "settings/SettingsField.h"
#include "settings/SettingsLabel.h"
#include "widgets/InertControl.h"
#include "widgets/Palette.h"
#include "widgets/SegmentedPicker.h"
#include "widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The most matches drawn as rows. With 14 matches, 10 rows are shown and an "and more" line
// carries the other 4.
constexpr int shownMatches = 10;

// The results' background: green at 4 %, rounded.
class ResultsBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Fills the whole widget with a rounded rectangle of radius 6 and no outline, so the rows sit
    // on a faint tint without a border.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::green().withAlpha(0.04).resolve(this));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

// Only derivedData works without a pattern. Both pathContains and regex need a non-empty pattern
// before Test can run.
bool needsPattern(ProcessFilterRule::FilterType type)
{
    return type != ProcessFilterRule::FilterType::derivedData;
}

} // namespace

// The line edits get their initial text before their textChanged handlers are connected, so
// building the form writes nothing back into the draft. The follow() and showResults() calls at
// the end set the first state of the form.
ProcessFilterRuleEditor::ProcessFilterRuleEditor(const ProcessFilterRule &draft, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
{
    setObjectName(QStringLiteral("filter-editor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_name = new QLineEdit(m_draft.name, this);
    m_name->setObjectName(QStringLiteral("filter-name-field"));
    m_name->setPlaceholderText(localized(QStringLiteral("processFilters.namePlaceholder")));
    m_name->setFont(SettingsFonts::sized(this, 12));
    // Changed, not edited: a screen reader sets a text without typing it.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_draft.name = text;
        follow();
    });
    column->addWidget(new SettingsField(localized(QStringLiteral("processFilters.nameLabel")), m_name, this));

    // The picker's values are the type enum stored as an int, in the order pathContains, regex,
    // derivedData.
    QList<SegmentedPicker::Option> options;
    for (const ProcessFilterRule::FilterType type : {ProcessFilterRule::FilterType::pathContains,
                                                     ProcessFilterRule::FilterType::regex,
                                                     ProcessFilterRule::FilterType::derivedData})
        options.append({ProcessFilterRule::displayName(type), QVariant::fromValue(int(type))});
    m_type = new SegmentedPicker(options, 520, this);
    m_type->setObjectName(QStringLiteral("filter-type"));
    // Segment i is taken to belong to option i, so each button gets the icon of the type it
    // selects.
    const QList<QPushButton *> segments = m_type->segments();
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const auto type = ProcessFilterRule::FilterType(options.at(i).value.toInt());
        segments.at(i)->setIcon(SymbolIcon::icon(ProcessFilterRule::symbolName(type), SystemColors::primary(palette())));
    }
    // Preselects the draft's own type. Without this, an edited regex rule would open on whichever
    // segment the picker shows first.
    m_type->setCurrentValue(QVariant::fromValue(int(m_draft.filterType)));
    connect(m_type, &SegmentedPicker::activated, this, [this](const QVariant &value) {
        m_draft.filterType = ProcessFilterRule::FilterType(value.toInt());
        follow();
    });
    column->addWidget(new SettingsField(localized(QStringLiteral("processFilters.filterType")), m_type, this));

    // The pattern stays in the draft while DerivedData hides its field.
    m_pattern = new QLineEdit(m_draft.pattern, this);
    m_pattern->setObjectName(QStringLiteral("filter-pattern-field"));
    m_pattern->setFont(SettingsFonts::mono(12));
    connect(m_pattern, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_draft.pattern = text;
        follow();
    });
    // The label starts empty; follow() gives it the search or regex wording for the current type.
    m_patternField = new SettingsField(QString(), m_pattern, this);
    column->addWidget(m_patternField);
    m_help = new SettingsLabel(localized(QStringLiteral("processFilters.derivedDataHelp")), SettingsFonts::caption(this),
                               SettingsLabel::secondary(), this);
    m_help->setWordWrap(true);
    column->addWidget(m_help);

    auto *testRow = new QHBoxLayout;
    testRow->setSpacing(8);
    m_test = new QPushButton(localized(QStringLiteral("processFilters.testRule")), this);
    m_test->setObjectName(QStringLiteral("filter-test"));
    // Not an auto-default button, so Return typed in a field of an enclosing dialog does not start
    // a Test.
    m_test->setAutoDefault(false);
    m_test->setFont(SettingsFonts::sized(this, 11));
    connect(m_test, &QPushButton::clicked, this, &ProcessFilterRuleEditor::testRequested);
    testRow->addWidget(m_test);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("filter-match-count"));
    m_count->setFont(SettingsFonts::sized(this, 10, QFont::Medium));
    // The rest of the row: a reason why the Test could not run wraps in it.
    testRow->addWidget(m_count, 1);
    column->addLayout(testRow);

    m_box = new ResultsBox(this);
    m_box->setObjectName(QStringLiteral("filter-results"));
    m_boxRows = new QVBoxLayout(m_box);
    m_boxRows->setContentsMargins(8, 8, 8, 8);
    m_boxRows->setSpacing(2);
    column->addWidget(m_box);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(localized(QStringLiteral("common.cancel")), this);
    cancel->setObjectName(QStringLiteral("filter-cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &ProcessFilterRuleEditor::cancelRequested);
    buttons->addWidget(cancel);
    m_save = new QPushButton(localized(QStringLiteral("common.save")), this);
    m_save->setObjectName(QStringLiteral("filter-save"));
    m_save->setAutoDefault(false);
    // Save is gated by InertControl rather than setEnabled. follow() gives it a reason exactly
    // while the name is empty, and the click handler emits saveRequested only while looksEnabled
    // holds.
    InertControl::setReason(m_save, {});
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (InertControl::looksEnabled(m_save))
            Q_EMIT saveRequested();
    });
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    // WidgetWithChildrenShortcut lets Ctrl+Return fire from any field inside the editor. It passes
    // the same looksEnabled gate as the Save click, so an unnamed draft cannot be saved this way
    // either.
    auto *saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, [this] {
        if (InertControl::looksEnabled(m_save))
            Q_EMIT saveRequested();
    });

    // With no results and no problem yet, showResults() only empties the box and hides the count
    // label.
    follow();
    showResults();
}

// Derives the form from the draft's type and text. For derivedData the pattern field hides and the
// help text shows. Otherwise the label and placeholder follow regex versus search, and the field's
// accessible name copies the label. Test is enabled when no test is running and the type needs no
// pattern or has one. For example, pathContains with "" disables Test, while derivedData with ""
// enables it.
void ProcessFilterRuleEditor::follow()
{
    const bool pattern = needsPattern(m_draft.filterType);
    const bool regex = m_draft.filterType == ProcessFilterRule::FilterType::regex;
    m_patternField->setVisible(pattern);
    m_help->setVisible(!pattern);
    if (pattern) {
        m_patternField->label()->setText(
            localized(regex ? QStringLiteral("processFilters.regexLabel") : QStringLiteral("processFilters.searchLabel")));
        m_pattern->setPlaceholderText(localized(regex ? QStringLiteral("processFilters.regexPlaceholder")
                                                      : QStringLiteral("processFilters.searchPlaceholder")));
        m_pattern->setAccessibleName(m_patternField->label()->text());
    }
    m_name->setAccessibleName(localized(QStringLiteral("processFilters.nameLabel")));
    // A pattern of blanks is a pattern; only the empty text is none.
    m_test->setEnabled(!m_testing && !(pattern && m_draft.pattern.isEmpty()));
    m_test->setIcon(m_testing ? QIcon() : SymbolIcon::icon(QStringLiteral("play.fill"), SystemColors::primary(palette())));
    InertControl::setReason(m_save, m_draft.name.isEmpty() ? localized(QStringLiteral("common.saveNeedsName")) : QString());
    Q_EMIT draftChanged(m_draft);
}

// Repeats follow()'s enabling rule for Test, so the button comes back when the pane clears the
// busy state. While busy, the play icon is dropped and an ellipsis is appended to the label. No
// draftChanged is sent, since the draft itself is unchanged.
void ProcessFilterRuleEditor::setTesting(bool testing)
{
    m_testing = testing;
    m_test->setEnabled(!m_testing && !(needsPattern(m_draft.filterType) && m_draft.pattern.isEmpty()));
    m_test->setIcon(m_testing ? QIcon() : SymbolIcon::icon(QStringLiteral("play.fill"), SystemColors::primary(palette())));
    m_test->setText(localized(QStringLiteral("processFilters.testRule")) + (m_testing ? QStringLiteral("…") : QString()));
}

// Real results replace any earlier problem message.
void ProcessFilterRuleEditor::setTestResults(const std::optional<QList<AttachedProcess>> &results)
{
    m_results = results;
    m_problem.clear();
    showResults();
}

// Clears the results so the box hides and the reason stands alone until the next setTestResults.
void ProcessFilterRuleEditor::setTestProblem(const QString &problem)
{
    m_results.reset();
    m_problem = problem;
    showResults();
}

// Rebuilds the count and box from scratch on each call. The count shows when results exist, even
// an empty list, or when there is a problem. The box shows only for a non-empty list. A problem
// takes precedence: it shows in red, wrapped, and nothing else is drawn.
void ProcessFilterRuleEditor::showResults()
{
    // takeAt(0) returns null once the layout is empty. Both the row widget and its layout item are
    // deleted, so shownResults never sees an old row.
    while (QLayoutItem *item = m_boxRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_count->setVisible(m_results.has_value() || !m_problem.isEmpty());
    m_count->setWordWrap(!m_problem.isEmpty());
    m_box->setVisible(m_results && !m_results->isEmpty());
    QPalette countPalette = m_count->palette();
    if (!m_problem.isEmpty()) {
        m_count->setText(m_problem);
        countPalette.setColor(QPalette::WindowText, Palette::red().resolve(this));
        m_count->setPalette(countPalette);
        return;
    }
    if (!m_results)
        return;
    const qsizetype count = m_results->size();
    m_count->setText(localizedCount(QStringLiteral("processFilters.matchCount"), count));
    // Green for at least one match, orange for none, so a rule that matches nothing stands out.
    countPalette.setColor(QPalette::WindowText, count > 0 ? Palette::green().resolve(this) : Palette::orange().resolve(this));
    m_count->setPalette(countPalette);
    for (qsizetype i = 0; i < std::min<qsizetype>(count, shownMatches); ++i) {
        const AttachedProcess &process = m_results->at(i);
        auto *line = new QWidget(m_box);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto *pid = new SettingsLabel(QStringLiteral("PID ") + QString::number(process.pid), SettingsFonts::mono(9),
                                      SettingsLabel::tertiary(), line);
        pid->setFixedWidth(60);
        pid->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(pid);
        // Only derivedData rows try to show a project name taken from the command. When one is
        // found, the process name follows it in parentheses. When none is found, the process name
        // alone is shown, as for the other types.
        const std::optional<QString> project = m_draft.filterType == ProcessFilterRule::FilterType::derivedData
            ? ProcessFilterRule::derivedDataProjectName(process.command)
            : std::nullopt;
        auto *name = new SettingsLabel(project.value_or(process.name), SettingsFonts::sized(this, 10, QFont::Medium),
                                       SettingsLabel::primary(), line);
        name->setObjectName(QStringLiteral("filter-result-name"));
        name->setElided(true);
        row->addWidget(name);
        if (project) {
            auto *inner = new SettingsLabel(QLatin1Char('(') + process.name + QLatin1Char(')'), SettingsFonts::sized(this, 9),
                                            SettingsLabel::tertiary(), line);
            inner->setObjectName(QStringLiteral("filter-result-process"));
            inner->setElided(true);
            row->addWidget(inner);
        }
        row->addStretch(1);
        m_boxRows->addWidget(line);
    }
    // Counts only what is hidden. For 14 matches this passes 14 − 10 = 4.
    if (count > shownMatches) {
        auto *more = new SettingsLabel(localized(QStringLiteral("processFilters.andMore"), {qint64(count - shownMatches)}),
                                       SettingsFonts::sized(this, 9), SettingsLabel::tertiary(), m_box);
        more->setObjectName(QStringLiteral("filter-results-more"));
        m_boxRows->addWidget(more);
    }
}

// Returns one string per row in the results box. The plain "and more" label contributes its text
// as is. Each process row joins its labels' texts with single spaces, such as "PID 12 name".
QStringList ProcessFilterRuleEditor::shownResults() const
{
    QStringList lines;
    for (int i = 0; i < m_boxRows->count(); ++i) {
        QWidget *widget = m_boxRows->itemAt(i)->widget();
        if (!widget)
            continue;
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            lines.append(label->text());
            continue;
        }
        QStringList parts;
        for (QLabel *label : widget->findChildren<QLabel *>())
            parts.append(label->text());
        lines.append(parts.join(QLatin1Char(' ')));
    }
    return lines;
}
