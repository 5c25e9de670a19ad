/*
 * Makes a fixed-size row of two chevron buttons, up then down. Each button is named and tooltipped
 * with its localized help and runs its callback when clicked. The buttons paint themselves: a
 * faint rounded fill that deepens while held, a centred symbol tinted tertiary when disabled, and
 * an accent ring while focused. setCanMove() decides which of the two is enabled, at construction
 * and when called again later.
 */
#include "widgets/ReorderHandle.h"

#include "l10n/TextLookup.h"
#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

// One 18 × 16 chevron button of the pair.
class ReorderButton : public QAbstractButton
{
public:
    ReorderButton(const QString &symbol, const QString &help, std::function<void()> action, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
    {
        setFixedSize(18, 16);
        // Taken by Tab only, so a click leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
        setToolTip(help);
        setAccessibleName(help);
        // With an empty action, a click on the button does nothing.
        if (action)
            connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 3, 3);
        QColor fill = SystemColors::secondary(palette());
        // The secondary colour's own alpha is scaled to 20% of it while held down and to 8%
        // otherwise.
        fill.setAlphaF(fill.alphaF() * (isDown() ? 0.2f : 0.08f));
        painter.fillPath(shape, fill);
        const QColor tint = isEnabled() ? SystemColors::primary(palette()) : SystemColors::tertiary(palette());
        const int glyph = SymbolIcon::glyphSize(9);
        painter.drawPixmap((width() - glyph) / 2, (height() - glyph) / 2,
                           SymbolIcon::pixmap(m_symbol, glyph, tint, devicePixelRatioF()));
        if (hasFocus()) {
            painter.setPen(QPen(SystemColors::accent(palette()), 1.5));
            // The ring is inset by half its 1.5 pen, so the whole stroke stays inside the 18 × 16
            // rect.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        }
    }

private:
    QString m_symbol;
};

} // namespace

ReorderHandle::ReorderHandle(bool canMoveUp, bool canMoveDown, std::function<void()> onMoveUp,
                             std::function<void()> onMoveDown, QWidget *parent)
    : QWidget(parent)
    , m_up(new ReorderButton(QStringLiteral("chevron.up"), localized(QStringLiteral("common.moveUp")),
                             std::move(onMoveUp), this))
    , m_down(new ReorderButton(QStringLiteral("chevron.down"), localized(QStringLiteral("common.moveDown")),
                               std::move(onMoveDown), this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(m_up, 0, Qt::AlignVCenter);
    row->addWidget(m_down, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCanMove(canMoveUp, canMoveDown);
}

void ReorderHandle::setCanMove(bool up, bool down)
{
    m_up->setEnabled(up);
    m_down->setEnabled(down);
}
