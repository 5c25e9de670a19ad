#include "settings/rules/sandbox/SandboxActivityPanel.h"

#include "l10n/CountedText.h"
#include "l10n/TextLookup.h"
#include "rules/StreamRuleEngine.h"
#include "settings/SettingsLabel.h"
#include "settings/rules/RuleRowParts.h"
#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Kind = StreamRuleActivity::Kind;

SettingsLabel::ColorOf kindColor(Kind kind)
{
    switch (kind) {
    case Kind::eventReceived:
        return [](const QPalette &p) { return Palette::orange().resolve(p); };
    case Kind::ruleMatched:
        return [](const QPalette &p) { return Palette::green().resolve(p); };
    case Kind::actionFired:
        return [](const QPalette &p) { return Palette::blue().resolve(p); };
    case Kind::actionFailed:
        return [](const QPalette &p) { return Palette::red().resolve(p); };
    case Kind::ruleSkipped:
    case Kind::info:
        break;
    }
    return SettingsLabel::secondary();
}

// The row tint: the kind's colour at a low opacity; none for info.
std::pair<DynamicColor, qreal> kindTint(Kind kind)
{
    const QColor grey = SystemColors::gray();
    switch (kind) {
    case Kind::eventReceived:
        return {Palette::orange(), 0.07};
    case Kind::ruleMatched:
        return {Palette::green(), 0.10};
    case Kind::ruleSkipped:
        return {DynamicColor{grey, grey}, 0.05};
    case Kind::actionFired:
        return {Palette::blue(), 0.08};
    case Kind::actionFailed:
        return {Palette::red(), 0.10};
    case Kind::info:
        break;
    }
    return {DynamicColor{grey, grey}, 0.0};
}

QString timeText(const QDateTime &timestamp)
{
    return timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

QToolButton *headerButton(const QString &text, const QString &symbol, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(SymbolIcon::icon(symbol, SystemColors::primary(parent->palette())));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFont(SettingsFonts::sized(parent, 11));
    return button;
}

} // namespace

QString SandboxActivityPanel::mark(Kind kind)
{
    return StreamRuleActivity::consoleMark(kind);
}

QString SandboxActivityPanel::copyLine(const StreamRuleActivity &entry)
{
    QString line = timeText(entry.timestamp) + QLatin1Char(' ') + mark(entry.kind) + QStringLiteral(" [")
        + toString(entry.kind) + QLatin1Char(']');
    if (entry.ruleName)
        line += QStringLiteral(" rule=") + *entry.ruleName;
    if (entry.serviceName)
        line += QStringLiteral(" service=") + *entry.serviceName;
    return line + QStringLiteral(" :: ") + entry.detail;
}

SandboxActivityPanel::SandboxActivityPanel(StreamRuleEngine *engine, QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_count(new SettingsLabel({}, SettingsFonts::sized(this, 10), SettingsLabel::tertiary(), this))
    , m_copy(headerButton(localized(QStringLiteral("streamRuleSandbox.copy")), QStringLiteral("doc.on.doc"), this))
    , m_clear(headerButton(localized(QStringLiteral("streamRuleSandbox.clear")), QStringLiteral("trash"), this))
    , m_pages(new QStackedWidget(this))
    , m_scroll(new QScrollArea(this))
    , m_rowsHolder(new QWidget)
    , m_rows(new QVBoxLayout(m_rowsHolder))
{
    setObjectName(QStringLiteral("sandbox-activity"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    auto *symbol = new QLabel(this);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("list.bullet.rectangle"), SymbolIcon::glyphSize(11),
                                         SystemColors::secondary(palette()), devicePixelRatioF()));
    header->addWidget(symbol);
    header->addWidget(new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.engineActivity")),
                                        SettingsFonts::sized(this, 12, QFont::DemiBold), SettingsLabel::primary(), this));
    header->addStretch();
    m_count->setObjectName(QStringLiteral("sandbox-activity-count"));
    header->addWidget(m_count);
    m_copy->setObjectName(QStringLiteral("sandbox-copy"));
    m_clear->setObjectName(QStringLiteral("sandbox-clear"));
    connect(m_copy, &QAbstractButton::clicked, this, &SandboxActivityPanel::copyActivity);
    connect(m_clear, &QAbstractButton::clicked, this, &SandboxActivityPanel::clearActivity);
    header->addWidget(m_copy);
    header->addWidget(m_clear);
    column->addLayout(header);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    column->addWidget(line);

    auto *empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("sandbox-activity-empty"));
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(6);
    emptyColumn->addStretch();
    auto *wind = new QLabel(empty);
    wind->setPixmap(SymbolIcon::pixmap(QStringLiteral("wind"), 24, SystemColors::tertiary(palette()), devicePixelRatioF()));
    wind->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(wind);
    for (const auto &[key, size] : {std::pair{"streamRuleSandbox.noActivity", 11}, {"streamRuleSandbox.noActivityHint", 10}}) {
        auto *text = new SettingsLabel(localized(QString::fromLatin1(key)), SettingsFonts::sized(this, size),
                                       SettingsLabel::tertiary(), empty);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        emptyColumn->addWidget(text);
    }
    emptyColumn->addStretch();
    m_pages->addWidget(empty);

    m_rows->setContentsMargins(8, 8, 8, 8);
    m_rows->setSpacing(3);
    m_rows->addStretch();
    m_scroll->setWidget(m_rowsHolder);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setObjectName(QStringLiteral("sandbox-activity-list"));
    m_pages->addWidget(m_scroll);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (std::exchange(m_follow, false))
            m_scroll->verticalScrollBar()->setValue(maximum);
    });
    column->addWidget(m_pages, 1);

    if (m_engine)
        connect(&m_engine->activityLog(), &StreamRuleActivityLog::activityChanged, this, &SandboxActivityPanel::rebuild);
    rebuild();
}

void SandboxActivityPanel::rebuild()
{
    const QList<StreamRuleActivity> empty;
    const QList<StreamRuleActivity> &entries = m_engine ? m_engine->activity() : empty;
    // Not when the list is first shown: it starts at the oldest entry.
    const bool newEntry = !entries.isEmpty() && entries.constLast().id != m_lastId && m_built;
    m_built = true;
    // Only the rows that changed: entries drop off the front and arrive at
    // the end, so rows of kept entries stay.
    // The shown rows are the layout's widgets before its closing stretch.
    const auto firstRow = [this]() -> QWidget * {
        QLayoutItem *item = m_shown > 0 ? m_rows->itemAt(0) : nullptr;
        return item ? item->widget() : nullptr;
    };
    const auto dropFirstRow = [this] {
        QLayoutItem *item = m_rows->takeAt(0);
        if (item) {
            delete item->widget();
            delete item;
        }
        --m_shown;
    };
    while (!entries.isEmpty() && m_shown > 0) {
        QWidget *top = firstRow();
        if (!top || top->property("entryId").toUuid() == entries.at(0).id)
            break;
        // The top row is gone from the log.
        dropFirstRow();
    }
    QWidget *top = firstRow();
    if (entries.isEmpty() || (m_shown > 0 && (!top || top->property("entryId").toUuid() != entries.at(0).id))) {
        while (m_shown > 0)
            dropFirstRow();
    }
    for (qsizetype i = m_shown; i < entries.size(); ++i)
        append(entries.at(i));
    m_lastId = entries.isEmpty() ? QUuid() : entries.constLast().id;
    refreshHeader();
    // The newest entry rests at the bottom edge once the list has grown.
    if (newEntry)
        m_follow = true;
}

void SandboxActivityPanel::append(const StreamRuleActivity &entry)
{
    const auto [tint, opacity] = kindTint(entry.kind);
    auto *row = new TintedBox(tint, opacity, 4, m_rowsHolder);
    row->setProperty("entryId", entry.id);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(6, 4, 6, 4);
    line->setSpacing(6);
    auto *markLabel = new QLabel(mark(entry.kind), row);
    markLabel->setFont(SettingsFonts::sized(this, 11));
    line->addWidget(markLabel, 0, Qt::AlignTop);
    auto *block = new QVBoxLayout;
    block->setSpacing(1);
    // A name is cut only where the row cannot hold it; the whole name is its
    // tooltip and what a screen reader reads.
    auto nameLabel = [&](const QString &name, QFont::Weight weight, SettingsLabel::ColorOf color) {
        auto *label = new SettingsLabel(name, SettingsFonts::sized(this, 9, weight), std::move(color), row);
        label->setElided(true);
        label->setAccessibleName(name);
        return label;
    };
    auto *head = new QHBoxLayout;
    head->setSpacing(4);
    head->addWidget(new SettingsLabel(toString(entry.kind), SettingsFonts::mono(9, QFont::DemiBold), kindColor(entry.kind), row));
    if (entry.serviceName) {
        head->addWidget(new SettingsLabel(QStringLiteral("\u00B7"), SettingsFonts::sized(this, 9), SettingsLabel::tertiary(), row));
        head->addWidget(nameLabel(*entry.serviceName, QFont::Normal, SettingsLabel::secondary()));
    }
    head->addStretch();
    head->addWidget(new SettingsLabel(timeText(entry.timestamp), SettingsFonts::mono(8), SettingsLabel::tertiary(), row));
    block->addLayout(head);
    // The rule's name has a line of its own: beside the kind, the service
    // and the time it was cut to a few letters.
    if (entry.ruleName)
        block->addWidget(nameLabel(*entry.ruleName, QFont::Medium, SettingsLabel::primary()));
    auto *detail = new SettingsLabel(entry.detail, SettingsFonts::mono(10), SettingsLabel::primary(), row);
    detail->setWordWrap(true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    block->addWidget(detail);
    line->addLayout(block, 1);
    row->setAccessibleName(copyLine(entry));
    m_rows->insertWidget(int(m_shown), row);
    ++m_shown;
}

void SandboxActivityPanel::refreshHeader()
{
    const qsizetype count = m_engine ? m_engine->activity().size() : 0;
    m_count->setText(localizedCount(QStringLiteral("streamRuleSandbox.entriesCount"), qint64(count)));
    m_copy->setEnabled(count > 0);
    m_clear->setEnabled(count > 0);
    m_pages->setCurrentIndex(count > 0 ? 1 : 0);
}

void SandboxActivityPanel::copyActivity()
{
    if (!m_engine)
        return;
    QStringList lines;
    for (const StreamRuleActivity &entry : m_engine->activity())
        lines << copyLine(entry);
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    setCopied(true);
    // The first reset ends the copied look, whatever copies came since.
    QTimer::singleShot(m_flash, this, [this] { setCopied(false); });
}

void SandboxActivityPanel::setCopied(bool copied)
{
    m_copy->setText(localized(copied ? QStringLiteral("streamRuleSandbox.copied") : QStringLiteral("streamRuleSandbox.copy")));
    m_copy->setIcon(SymbolIcon::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                                     SystemColors::primary(palette())));
}

void SandboxActivityPanel::clearActivity()
{
    if (m_engine)
        m_engine->activityLog().clear();
}
