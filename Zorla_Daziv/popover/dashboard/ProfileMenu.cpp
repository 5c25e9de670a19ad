/*
 * Draws the profile chooser: a menu whose profile entries carry a row of coloured dots, one per
 * member service's run state, and the flat button that opens it with an overall-state dot, a label
 * and a chevron. profileDotStates picks member states, setItems stores them as each action's data,
 * and paintEvent draws them over the entries QMenu has painted. The button's size hints and its
 * paint use the same constants, so the width measured is the width drawn.
 */
#include "popover/dashboard/ProfileMenu.h"

#include "l10n/TextLookup.h"
#include "widgets/MenuText.h"
#include "widgets/PageFonts.h"
#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QPaintEvent>
#include <QSet>

#include <cmath>

namespace {
constexpr int dotSize = 8;
constexpr int dotGap = 3;
// Keeps the dots off the entry's right edge; counted twice in the menu's minimum width.
constexpr int dotsMargin = 10;
constexpr int chevron = 8;
constexpr int labelDot = 6;
constexpr int spacing = 4;
} // namespace

QList<ServiceRunState> profileDotStates(const EnvironmentProfile &profile, const QList<ServiceStatus> &services)
{
    // Dots come in the order of services, not of serviceIds, and an id with no service adds none.
    const QSet<QUuid> members(profile.serviceIds.cbegin(), profile.serviceIds.cend());
    QList<ServiceRunState> states;
    for (const ServiceStatus &service : services) {
        if (members.contains(service.config.id))
            states.append(service.runState);
    }
    return states;
}

ProfileMenu::ProfileMenu(QWidget *parent)
    : QMenu(parent)
{
}

QColor ProfileMenu::dotColor(ServiceRunState state, const QPalette &palette)
{
    // Stopped and unknown leave the switch for the secondary colour below.
    switch (state) {
    case ServiceRunState::running: return Palette::green().resolve(palette);
    case ServiceRunState::starting:
    case ServiceRunState::stopping: return Palette::amber().resolve(palette);
    case ServiceRunState::error: return Palette::red().resolve(palette);
    case ServiceRunState::stopped:
    case ServiceRunState::unknown: break;
    }
    return SystemColors::secondary(palette);
}

int ProfileMenu::dotsWidth(qsizetype count) const
{
    // E.g. 3 dots: 3 * 8 + 2 * 3 = 30 pixels; none take no room.
    return count <= 0 ? 0 : int(count) * dotSize + int(count - 1) * dotGap;
}

void ProfileMenu::setItems(const QList<Item> &profiles, bool showAll, std::function<void(const QUuid &)> choose,
                           std::function<void()> toggleShowAll)
{
    // Drops the earlier actions, so a second call rebuilds the menu instead of adding to it.
    clear();
    int widest = 0;
    const QFontMetrics metrics(font());
    for (const Item &profile : profiles) {
        QAction *action = addAction(menuText(profile.name));
        action->setCheckable(true);
        action->setChecked(profile.active);
        // The states ride in the action's data as ints for paintEvent; Show All and the separator
        // keep empty data and get no dots.
        QVariantList dots;
        for (ServiceRunState state : profile.dots)
            dots.append(int(state));
        action->setData(dots);
        widest = qMax(widest, metrics.horizontalAdvance(profile.name) + dotsWidth(profile.dots.size()));
        const QUuid id = profile.id;
        // choose and id are copied into the slot, which outlives this call; an empty choose is
        // checked when triggered.
        connect(action, &QAction::triggered, this, [choose, id] {
            if (choose)
                choose(id);
        });
    }
    addSeparator();
    QAction *all = addAction(localized(QStringLiteral("dashboard.showAll")));
    all->setCheckable(true);
    all->setChecked(showAll);
    connect(all, &QAction::triggered, this, [toggleShowAll] {
        if (toggleShowAll)
            toggleShowAll();
    });
    // Room for the name, a gap and the dots beside the check column.
    setMinimumWidth(widest + 2 * dotsMargin + 48);
}

void ProfileMenu::paintEvent(QPaintEvent *event)
{
    QMenu::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (QAction *action : actions()) {
        const QVariantList dots = action->data().toList();
        if (dots.isEmpty())
            continue;
        const QRect item = actionGeometry(action);
        // Right-aligned: e.g. item right edge 200 and 3 dots start at 200 - 10 - 30 = 160.
        qreal x = item.right() - dotsMargin - dotsWidth(dots.size());
        const qreal y = item.center().y() - dotSize / 2.0 + 0.5;
        for (const QVariant &dot : dots) {
            painter.setBrush(dotColor(ServiceRunState(dot.toInt()), palette()));
            painter.drawEllipse(QRectF(x, y, dotSize, dotSize));
            x += dotSize + dotGap;
        }
    }
}

ProfileMenuButton::ProfileMenuButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QFont ProfileMenuButton::labelFont() const
{
    return PageFonts::sized(this, 11, QFont::Medium);
}

// The same state and label again leave the name and tooltip untouched.
void ProfileMenuButton::setLook(OverallState overall, const QString &label)
{
    if (overall == m_overall && label == m_label)
        return;
    m_overall = overall;
    m_label = label;
    setAccessibleName(label);
    setToolTip(label);
    updateGeometry();
    update();
}

QSize ProfileMenuButton::sizeHint() const
{
    // Rounded up, with a pixel to spare: a text measured a fraction short
    // would be cut by the paint's elision although the button has the room.
    const QFontMetricsF metrics(labelFont());
    // E.g. a label 57.3 pixels wide counts 59: 6 + 4 + 59 + 4 + 8 + 4 = 85 wide.
    const int text = int(std::ceil(metrics.horizontalAdvance(m_label))) + 1;
    return {labelDot + spacing + text + spacing + chevron + 4, int(std::ceil(metrics.height())) + 4};
}

void ProfileMenuButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // The label's font follows the widget's: its width is measured again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
}

QSize ProfileMenuButton::minimumSizeHint() const
{
    // A long profile name is cut, the dot and the chevron stay.
    return {labelDot + spacing + 40 + spacing + chevron + 4, QFontMetrics(labelFont()).height() + 4};
}

void ProfileMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    // A background only while pressed or focused; focus adds the accent outline.
    if (isDown() || hasFocus()) {
        QColor back = SystemColors::secondary(pal);
        back.setAlphaF(back.alphaF() * 0.15f);
        painter.setPen(hasFocus() ? QPen(SystemColors::accent(pal), 1.5) : Qt::NoPen);
        painter.setBrush(back);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
    // Orange for any mixed state, green only with all running, secondary with all stopped.
    QColor dot = Palette::orange().resolve(pal);
    if (m_overall == OverallState::allRunning)
        dot = Palette::green().resolve(pal);
    else if (m_overall == OverallState::allStopped)
        dot = SystemColors::secondary(pal);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    // Laid out left to right, then mirrored for a right-to-left language.
    const auto visual = [this](const QRect &r) { return QStyle::visualRect(layoutDirection(), rect(), r); };
    painter.drawEllipse(QRectF(visual(QRect(2, (height() - labelDot) / 2, labelDot, labelDot))));

    painter.setFont(labelFont());
    painter.setPen(SystemColors::primary(pal));
    const int textLeft = 2 + labelDot + spacing;
    // Two pixels spare at each end: width 85 gives 85 - 12 - 4 - 8 - 2 = 59, the text width
    // sizeHint measured.
    const int textWidth = width() - textLeft - spacing - chevron - 2;
    painter.drawText(visual(QRect(textLeft, 0, textWidth, height())), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(labelFont()).elidedText(m_label, Qt::ElideRight, textWidth));
    const QPixmap chevronPixmap = SymbolIcon::pixmap(QStringLiteral("chevron.down"), chevron, SystemColors::primary(pal),
                                                     devicePixelRatioF());
    // The chevron sits two pixels in from the far end, past the text's room.
    painter.drawPixmap(visual(QRect(width() - chevron - 2, (height() - chevron) / 2, chevron, chevron)).topLeft(), chevronPixmap);
}
