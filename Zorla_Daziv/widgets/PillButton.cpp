#include "widgets/PillButton.h"

#include "widgets/ExclusiveTabStop.h"
#include "widgets/InertControl.h"
#include "widgets/PageFonts.h"
#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QStyle>
#include <QPainterPath>
#include <QScopedValueRollback>

namespace {

// A chip of one choice, as a screen reader meets it: a radio button (a
// tool button's own interface says check box, whatever its group).
class ChoiceChipAccessible : public QAccessibleWidget
{
public:
    explicit ChoiceChipAccessible(QAbstractButton *chip)
        : QAccessibleWidget(chip, QAccessible::RadioButton)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = chip()->isChecked();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << toggleAction() << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == toggleAction() || actionName == pressAction()) {
            // The chosen chip stays chosen: the group refuses to unchoose it.
            if (widget()->isEnabled())
                chip()->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    QAbstractButton *chip() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *choiceChipAccessible(const QString &className, QObject *object)
{
    auto *chip = qobject_cast<PillButton *>(object);
    if (chip && className == QLatin1String("PillButton") && chip->autoExclusive() && chip->isCheckable())
        return new ChoiceChipAccessible(chip);
    return nullptr;
}

} // namespace

PillButton::PillButton(const QString &text, Look look, QWidget *parent)
    : QToolButton(parent)
    , m_look(std::move(look))
{
    static const bool accessible = (QAccessible::installFactory(choiceChipAccessible), true);
    Q_UNUSED(accessible);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLabel(text);
}

void PillButton::setLabel(const QString &text)
{
    m_text = text;
    setText(text);
    setAccessibleName(text);
    if (m_elidable)
        setToolTip(text);
    updateGeometry();
    update();
}

void PillButton::setElidable(bool elidable)
{
    m_elidable = elidable;
    setSizePolicy(elidable ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(elidable ? m_text : QString());
    updateGeometry();
}

void PillButton::setSelected(bool selected)
{
    const QScopedValueRollback showing(m_showingSelection, true);
    setCheckable(true);
    // The chosen chip of an exclusive group refuses to be unchosen; the
    // program's own "none chosen" is allowed.
    const bool exclusive = autoExclusive();
    if (!selected && exclusive)
        setAutoExclusive(false);
    setChecked(selected);
    setAutoExclusive(exclusive);
    settleTabStop();
}

void PillButton::onChosen(std::function<void()> choose)
{
    setCheckable(true);
    // One choice among the chips beside it: radio buttons to a screen reader,
    // and the arrow keys move among them. A reader that already asked about
    // this chip (its name was set) is told anew.
    setAutoExclusive(true);
    if (QAccessible::isActive()) {
        QAccessibleInterface *known = QAccessible::queryAccessibleInterface(this);
        if (known && known->role() != QAccessible::RadioButton)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
    }
    connect(this, &QAbstractButton::toggled, this, [this, choose = std::move(choose)](bool on) {
        settleTabStop();
        // Unchosen only as another chip is chosen: an exclusive group keeps
        // its chosen chip when it is picked again.
        if (on && !m_showingSelection)
            choose();
    });
    settleTabStop();
}

void PillButton::settleTabStop()
{
    if (!autoExclusive() || !parentWidget())
        return;
    QList<QAbstractButton *> group;
    for (PillButton *chip : parentWidget()->findChildren<PillButton *>(Qt::FindDirectChildrenOnly)) {
        if (chip->autoExclusive())
            group.append(chip);
    }
    ExclusiveTabStop::settle(group);
}

bool PillButton::isElided() const
{
    return width() < sizeHint().width();
}

int PillButton::symbolsWidth() const
{
    const QMargins padding = paddingWithRing();
    int width = padding.left() + padding.right();
    for (const auto &[symbol, pixelSize] : {std::pair{m_look.leading, m_look.leadingPixelSize},
                                            std::pair{m_look.trailing, m_look.trailingPixelSize}}) {
        if (!symbol.isEmpty())
            width += SymbolIcon::glyphSize(pixelSize) + (m_text.isEmpty() ? 0 : m_look.spacing);
    }
    return width;
}

QSize PillButton::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    if (!m_elidable || m_text.isEmpty())
        return hint;
    // Room for a letter and the ellipsis.
    const QFontMetrics metrics(textFont());
    return {std::min(hint.width(), symbolsWidth() + metrics.horizontalAdvance(m_text.left(1) + QStringLiteral("…")) + 1),
            hint.height()};
}

void PillButton::setLook(const Look &look)
{
    m_look = look;
    updateGeometry();
    update();
}

QFont PillButton::textFont() const
{
    return PageFonts::sized(this, m_look.textPixelSize, m_look.textWeight);
}

QSize PillButton::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    int width = metrics.horizontalAdvance(m_text);
    int height = metrics.height();
    const auto addSymbol = [&](const QString &symbol, int pixelSize) {
        if (symbol.isEmpty())
            return;
        const int glyph = SymbolIcon::glyphSize(pixelSize);
        width += glyph + (m_text.isEmpty() && width == 0 ? 0 : m_look.spacing);
        height = std::max(height, glyph);
    };
    addSymbol(m_look.leading, m_look.leadingPixelSize);
    addSymbol(m_look.trailing, m_look.trailingPixelSize);
    const QMargins padding = paddingWithRing();
    return {width + padding.left() + padding.right(), height + padding.top() + padding.bottom()};
}

QMargins PillButton::paddingWithRing() const
{
    // The focus ring stands in the padding around the label: a look with
    // little or none still keeps it off the label's letters and symbols.
    constexpr int ringRoom = 3;
    const QMargins &look = m_look.padding;
    return {std::max(look.left(), ringRoom), std::max(look.top(), ringRoom), std::max(look.right(), ringRoom),
            std::max(look.bottom(), ringRoom)};
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = m_look.radius < 0 ? box.height() / 2 : m_look.radius;
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    if (m_look.background)
        painter.fillPath(shape, m_look.background(this));
    if (m_look.border) {
        painter.setPen(QPen(m_look.border(this), 1));
        painter.drawPath(shape);
    }

    QColor text = m_look.foreground ? m_look.foreground(this) : SystemColors::primary(palette());
    if (isDown())
        text.setAlphaF(text.alphaF() * 0.5f); // a plain button dims while pressed
    QColor symbol = m_look.symbolForeground ? m_look.symbolForeground(this) : text;
    QColor trailing = m_look.trailingForeground ? m_look.trailingForeground(this) : symbol;
    // One that cannot act now (InertControl) is drawn faint, as a held
    // action button is.
    if (InertControl::isInert(this))
        for (QColor *faint : {&text, &symbol, &trailing})
            faint->setAlphaF(faint->alphaF() * 0.4f);
    const QMargins padding = paddingWithRing();
    const QRect content = rect().marginsRemoved(padding);
    // Laid out left to right, then mirrored for a right-to-left language.
    const auto visual = [this](const QRect &r) { return QStyle::visualRect(layoutDirection(), rect(), r); };
    int x = content.left();
    const auto drawSymbol = [&](const QString &name, int pixelSize, const QColor &color) {
        const int glyph = SymbolIcon::glyphSize(pixelSize);
        painter.drawPixmap(visual(QRect(x, content.center().y() - glyph / 2 + 1, glyph, glyph)).topLeft(),
                           SymbolIcon::pixmap(name, glyph, color, devicePixelRatioF()));
        x += glyph + m_look.spacing;
    };
    if (!m_look.leading.isEmpty())
        drawSymbol(m_look.leading, m_look.leadingPixelSize, symbol);
    if (!m_text.isEmpty()) {
        painter.setFont(textFont());
        painter.setPen(text);
        const QFontMetrics metrics(textFont());
        // Too narrow: the text gives way, so the trailing symbol still shows.
        const int room = width() - symbolsWidth();
        const QString shown = metrics.horizontalAdvance(m_text) <= room ? m_text : metrics.elidedText(m_text, Qt::ElideRight, room);
        const int advance = metrics.horizontalAdvance(shown);
        painter.drawText(visual(QRect(x, content.top(), advance + 1, content.height())), Qt::AlignVCenter | Qt::TextSingleLine,
                         shown);
        x += advance + m_look.spacing;
    }
    if (!m_look.trailing.isEmpty())
        drawSymbol(m_look.trailing, m_look.trailingPixelSize, trailing);
    // The ring is for the keyboard, as the style draws it: a click that
    // moves the focus here shows none.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        // Around a drawn pill, its shape; around a bare label, rounded no
        // more than the padding allows, so that the ends of a capsule do not
        // cut into the label's corners.
        const bool drawnShape = bool(m_look.background) || bool(m_look.border);
        const qreal ringRadius = drawnShape ? radius : std::min(radius, qreal(std::min(padding.left(), padding.right())));
        painter.setPen(QPen(SystemColors::accent(palette()), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, ringRadius, ringRadius);
    }
}
