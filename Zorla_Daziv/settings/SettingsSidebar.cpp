/*
 * Builds the sidebar from SettingsPanes::all(): a SidebarButton for each row inside a container of
 * their own, a spaced divider before each row marked startsGroup, then a stretch that pushes the
 * footer with the application's name to the bottom. Each button's action calls choose with its own
 * tab; the view then answers through setSelected, which checks the row and moves the keyboard stop
 * to it. paintEvent gives the whole strip a faint wash behind the rows and the footer.
 */
#include "settings/SettingsSidebar.h"

#include "l10n/TextLookup.h"
#include "settings/SettingsLabel.h"
#include "settings/SettingsPanes.h"
#include "settings/SidebarButton.h"
#include "widgets/Divider.h"
#include "widgets/ExclusiveTabStop.h"
#include "widgets/Palette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The small orange dot before the application's name.
class Dot : public QWidget
{
public:
    // Fixed at 5 × 5, so the layout never stretches it out of round.
    explicit Dot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(5, 5);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Resolved at every paint, so the dot follows a change of palette.
        painter.setBrush(Palette::orange().resolve(this));
        painter.drawEllipse(QRectF(rect()));
    }
};

// A centred row of dot and name over a smaller centred line, 10 of margin above and 6 below.
QWidget *footer(QWidget *parent)
{
    auto *footer = new QWidget(parent);
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 10, 0, 6);
    column->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(5);
    // The stretches on both sides of the dot and name centre them together.
    titleRow->addStretch();
    titleRow->addWidget(new Dot(footer), 0, Qt::AlignVCenter);
    titleRow->addWidget(new SettingsLabel(localized(QStringLiteral("app.title")),
                                          SettingsFonts::sized(footer, 12, QFont::DemiBold),
                                          [](const QPalette &p) { return Palette::ink().resolve(p); }, footer));
    titleRow->addStretch();
    column->addLayout(titleRow);
    auto *maker = new SettingsLabel(localized(QStringLiteral("about.byZorlaQuib")), SettingsFonts::sized(footer, 10),
                                    [](const QPalette &p) { return Palette::slate().resolve(p); }, footer);
    maker->setAlignment(Qt::AlignHCenter);
    column->addWidget(maker);
    return footer;
}

} // namespace

SettingsSidebar::SettingsSidebar(SettingsTab selected, std::function<void(SettingsTab)> choose,
                                 std::function<bool()> reduceMotion, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-sidebar"));
    // 190 whatever the window's width; the vertical policy lets it take the window's full height.
    setFixedWidth(fixedWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 12, 8, 12);
    column->setSpacing(2);
    // The rows share one parent of their own, so the arrow keys walk only them.
    auto *rows = new QWidget(this);
    rows->setAccessibleName(localized(QStringLiteral("settings.sections")));
    auto *rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(2);
    for (const SettingsPaneEntry &pane : SettingsPanes::all()) {
        if (pane.startsGroup) {
            // A divider is padded by 6 on both sides, on top of the rows' spacing of 2.
            rowColumn->addSpacing(6);
            rowColumn->addWidget(new Divider(Qt::Horizontal, rows));
            rowColumn->addSpacing(6);
        }
        // Copied into the lambda by value, so each button announces its own tab.
        const SettingsTab tab = pane.tab;
        auto *button = new SidebarButton(pane, tab == selected, [choose, tab] { choose(tab); }, reduceMotion, rows);
        m_buttons.append(button);
        rowColumn->addWidget(button);
    }
    // Tab and Shift+Tab enter the rows on the chosen one.
    ExclusiveTabStop::follow(ExclusiveTabStop::group(m_buttons));
    column->addWidget(rows);
    column->addStretch();
    column->addWidget(footer(this));
}

// For a tab without a row no button changes, but the tab stop still settles.
void SettingsSidebar::setSelected(SettingsTab tab)
{
    // Checking the new row unchecks the old one: the rows are exclusive.
    if (SidebarButton *chosen = button(tab))
        chosen->setSelected(true);
    // After the check, so Tab enters the rows on the newly chosen one.
    ExclusiveTabStop::settle(ExclusiveTabStop::group(m_buttons));
}

// A search through the rows in order; null for a tab without a row.
SidebarButton *SettingsSidebar::button(SettingsTab tab) const
{
    for (SidebarButton *button : m_buttons) {
        if (button->tab() == tab)
            return button;
    }
    return nullptr;
}

void SettingsSidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor tint = SystemColors::primary(palette());
    // The primary text colour at 3% opacity: lighter than a section's box.
    tint.setAlphaF(0.03f);
    painter.fillRect(rect(), tint);
}
