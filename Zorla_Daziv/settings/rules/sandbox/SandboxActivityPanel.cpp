#include "settings/rules/sandbox/SandboxActivityPanel.h"

#include "l10n/CountedText.h"
#include "l10n/TextLookup.h"
#include "rules/StreamRuleEngine.h"
#include "settings/SettingsLabel.h"
#include "settings/rules/sandbox/SandboxActivityDelegate.h"
#include "settings/rules/sandbox/SandboxActivityModel.h"
#include "widgets/Announcement.h"
#include "widgets/FocusRingListView.h"
#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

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

SandboxActivityPanel::SandboxActivityPanel(StreamRuleEngine *engine, QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_count(new SettingsLabel({}, SettingsFonts::sized(this, 10), SettingsLabel::tertiary(), this))
    , m_copy(headerButton(localized(QStringLiteral("streamRuleSandbox.copy")), QStringLiteral("doc.on.doc"), this))
    , m_clear(headerButton(localized(QStringLiteral("streamRuleSandbox.clear")), QStringLiteral("trash"), this))
    , m_pages(new QStackedWidget(this))
    , m_model(new SandboxActivityModel(engine, this))
    , m_list(new FocusRingListView(this))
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
    auto *title = new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.engineActivity")),
                                    SettingsFonts::sized(this, 12, QFont::DemiBold), SettingsLabel::primary(), this);
    // A longer title wraps beside the count and buttons rather than being cut.
    title->setWordWrap(true);
    header->addWidget(title, 1);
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

    m_list->setObjectName(QStringLiteral("sandbox-activity-list"));
    m_list->setAccessibleName(localized(QStringLiteral("streamRuleSandbox.engineActivity")));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new SandboxActivityDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    // Rows are as tall as their wrapped detail at the list's width.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // On the column's faint grey, as the rows' tints are.
    m_list->viewport()->setAutoFillBackground(false);
    m_pages->addWidget(m_list);
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (std::exchange(m_follow, false))
            m_list->verticalScrollBar()->setValue(maximum);
    });
    column->addWidget(m_pages, 1);

    connect(m_model, &QAbstractItemModel::rowsInserted, this, &SandboxActivityPanel::rowsArrived);
    // The count follows a removal at once, new rows once a turn (with their
    // announcement): one change of its text for a burst. Copy, Clear and the
    // page follow at once.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &SandboxActivityPanel::refreshControls);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &SandboxActivityPanel::refreshHeader);
    connect(m_model, &QAbstractItemModel::modelReset, this, &SandboxActivityPanel::refreshHeader);
    m_announce.setSingleShot(true);
    m_announce.setInterval(0);
    connect(&m_announce, &QTimer::timeout, this, &SandboxActivityPanel::announceArrived);
    refreshHeader();
}

void SandboxActivityPanel::setUserSending(bool sending)
{
    m_model->setUserSending(sending);
}

void SandboxActivityPanel::userEventSent()
{
    m_tellNone = true;
    m_announce.start();
}

void SandboxActivityPanel::rowsArrived(const QModelIndex &, int first, int last)
{
    // The newest entry rests at the bottom edge once the list has grown,
    // unless the keyboard is in the list: its row stays where it is read.
    if (!m_list->hasFocus())
        m_follow = true;
    for (int row = std::max(first, last - maxAnnounced + 1); row <= last; ++row)
        m_arrived.append(QPersistentModelIndex(m_model->index(row)));
    if (m_arrived.size() > maxAnnounced)
        m_arrived.remove(0, m_arrived.size() - maxAnnounced);
    for (int row = first; row <= last; ++row) {
        if (m_model->isOwn(row) && m_model->entryAt(row).kind == StreamRuleActivity::Kind::ruleMatched)
            m_answers.append(QPersistentModelIndex(m_model->index(row)));
    }
    m_announce.start();
}

// Each new row is told to a screen reader once, as a row added to the list:
// the entries a turn of the event loop brought, the newest few of a burst.
void SandboxActivityPanel::announceArrived()
{
    const QList<QPersistentModelIndex> arrived = std::exchange(m_arrived, {});
    refreshHeader();
    if (m_follow)
        m_list->scrollToBottom();
    tellMatches(std::exchange(m_answers, {}), std::exchange(m_tellNone, false));
    if (!QAccessible::isActive() || !m_list->isVisible())
        return;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(m_list);
    QAccessibleTableInterface *table = list ? list->tableInterface() : nullptr;
    if (!table)
        return;
    for (const QPersistentModelIndex &index : arrived) {
        if (!index.isValid())
            continue;
        if (QAccessibleInterface *row = table->cellAt(index.row(), 0)) {
            QAccessibleEvent added(row, QAccessible::ObjectCreated);
            QAccessible::updateAccessibility(&added);
        }
    }
}

// The rules the user's own event matched are said where the focus is (the
// field a line was sent from, a quick action), not only added to the list:
// a reader there would not hear of them. Matches of running services are
// not: they would talk over the focused control all the while. In the list
// itself its new rows are heard. A single event that matched nothing says
// so, else the result of the one before would still be the focused
// control's description.
void SandboxActivityPanel::tellMatches(const QList<QPersistentModelIndex> &arrived, bool evenNone)
{
    QStringList matches;
    for (const QPersistentModelIndex &index : arrived) {
        if (!index.isValid())
            continue;
        const StreamRuleActivity &entry = m_model->entryAt(index.row());
        if (entry.kind == StreamRuleActivity::Kind::ruleMatched && entry.ruleName)
            matches << *entry.ruleName + QStringLiteral(": ") + entry.detail;
    }
    if (!matches.isEmpty())
        Announcement::tell(this, matches.join(QStringLiteral("; ")), m_list);
    else if (evenNone)
        Announcement::tell(this, localized(QStringLiteral("streamRuleSandbox.noRuleMatched")), m_list);
}

void SandboxActivityPanel::refreshHeader()
{
    m_count->setText(localizedCount(QStringLiteral("streamRuleSandbox.entriesCount"), qint64(m_model->rowCount())));
    refreshControls();
}

void SandboxActivityPanel::refreshControls()
{
    const qsizetype count = m_model->rowCount();
    m_copy->setEnabled(count > 0);
    m_clear->setEnabled(count > 0);
    m_pages->setCurrentIndex(count > 0 ? 1 : 0);
}

void SandboxActivityPanel::copyActivity()
{
    if (!m_engine)
        return;
    // What the list shows, the user's own rows with it.
    QStringList lines;
    for (int row = 0; row < m_model->rowCount(); ++row)
        lines << SandboxActivityModel::copyLine(m_model->entryAt(row));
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
