#include "widgets/SegmentedPicker.h"

#include "widgets/ExclusiveTabStop.h"
#include "widgets/FlowLayout.h"
#include "widgets/Palette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPixmap>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// A segment: the style's button, filled with the accent while chosen so the
// choice reads in either appearance.
class Segment : public QPushButton
{
public:
    using QPushButton::QPushButton;

    // Its label with a little room, not the style's wider button: the
    // segments share what width the row has, and where it has not the room
    // for all at their ease (a long language at the window's smallest) each
    // still shows its whole label.
    QSize sizeHint() const override
    {
        const int iconWidth = icon().isNull() ? 0 : iconSize().width() + 4;
        return {fontMetrics().horizontalAdvance(text()) + iconWidth + 20, QPushButton::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!isChecked()) {
            QPushButton::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.fillPath(shape, SystemColors::accent(palette()));
        const QColor ink = palette().color(QPalette::HighlightedText);
        // Icon and text centred together, the icon in the text's colour: a
        // symbol tinted for the plain segments would vanish on the accent.
        // The icon leads in reading order, so it stands right of the text
        // in a language read right to left, as on the plain segments.
        const QSize iconBox = icon().isNull() ? QSize() : iconSize();
        const int gap = iconBox.isEmpty() ? 0 : 4;
        const int textWidth = fontMetrics().horizontalAdvance(text());
        const int start = (width() - (iconBox.width() + gap + textWidth)) / 2;
        const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
        const int textX = rightToLeft ? start : start + iconBox.width() + gap;
        if (!iconBox.isEmpty()) {
            QPixmap symbol = icon().pixmap(iconBox, devicePixelRatioF());
            QPainter tint(&symbol);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(symbol.rect(), ink);
            tint.end();
            const int iconX = rightToLeft ? start + textWidth + gap : start;
            painter.drawPixmap(QRect(QPoint(iconX, (height() - iconBox.height()) / 2), iconBox), symbol);
        }
        painter.setPen(ink);
        painter.drawText(QRect(textX, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignHCenter, text());
        // The ring inside the accent, solid and as wide as the other
        // controls' rings: a dotted hairline is lost in either appearance.
        if (hasFocus()) {
            painter.setPen(QPen(ink, 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 2, 2);
        }
    }
};

// The row is met by a screen reader as one named group of radio buttons.
QAccessibleInterface *groupAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("SegmentedPicker") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping);
    return nullptr;
}

} // namespace

SegmentedPicker::SegmentedPicker(const QList<Option> &options, int maximumWidth, QWidget *parent)
    : QWidget(parent)
    , m_options(options)
{
    static const bool accessible = (QAccessible::installFactory(groupAccessible), true);
    Q_UNUSED(accessible);
    setMaximumWidth(maximumWidth);
    // One row of segments sharing its width; where a long language has not
    // the room, the segments wrap onto a second row rather than being cut or
    // widening the pane.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto *row = new FlowLayout(0, this);
    row->setFillsLines(true);
    for (qsizetype i = 0; i < options.size(); ++i) {
        QPushButton *segment = new Segment(options.at(i).label, this);
        segment->setCheckable(true);
        // One exclusive choice: radio buttons to a screen reader, and the
        // chosen one cannot be unchosen by its toggle action.
        segment->setAutoExclusive(true);
        segment->setAutoDefault(false);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Toggled, not clicked: a screen reader's toggle action does not click.
        // Another segment is unchosen only as this one is chosen.
        connect(segment, &QPushButton::toggled, this, [this, i](bool checked) {
            if (checked)
                Q_EMIT activated(m_options.at(i).value);
        });
        m_segments.append(segment);
        row->addWidget(segment);
    }
    // Never so narrow that a segment's label is cut: the segments share the
    // width equally, so each needs as much as the longest label.
    int widest = 0;
    for (const QPushButton *segment : std::as_const(m_segments))
        widest = std::max(widest, segment->sizeHint().width());
    setMaximumWidth(std::max(maximumWidth, widest * int(m_segments.size())));
    // Tab enters on the chosen segment; the field's label and a screen
    // reader's focus request land on it too.
    ExclusiveTabStop::follow(buttons());
    for (QPushButton *segment : std::as_const(m_segments))
        connect(segment, &QPushButton::toggled, this, &SegmentedPicker::followChoice);
    followChoice();
}

QList<QAbstractButton *> SegmentedPicker::buttons() const
{
    return ExclusiveTabStop::group(m_segments);
}

void SegmentedPicker::followChoice()
{
    QPushButton *chosen = m_segments.isEmpty() ? nullptr : m_segments.constFirst();
    for (QPushButton *segment : std::as_const(m_segments)) {
        if (segment->isChecked())
            chosen = segment;
    }
    if (chosen && focusProxy() != chosen)
        setFocusProxy(chosen);
}

QVariant SegmentedPicker::currentValue() const
{
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        if (m_segments.at(i)->isChecked())
            return m_options.at(i).value;
    }
    return {};
}

void SegmentedPicker::setCurrentValue(const QVariant &value)
{
    // Exclusive segments refuse to be all unchosen: off while they are set.
    for (QPushButton *segment : std::as_const(m_segments)) {
        const QSignalBlocker quiet(segment);
        segment->setAutoExclusive(false);
    }
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        const QSignalBlocker quiet(m_segments.at(i));
        m_segments.at(i)->setChecked(value.isValid() && m_options.at(i).value == value);
    }
    for (QPushButton *segment : std::as_const(m_segments))
        segment->setAutoExclusive(true);
    ExclusiveTabStop::settle(buttons());
    followChoice();
}
