/*
 * Builds a section as a column: an optional header label above a SectionBox whose own vertical
 * layout holds the content. addWidget and addLayout append to that inner layout, never to the
 * outer column, so every control lands inside the tinted box with 12 of margin.
 */
#include "settings/SettingsSection.h"

#include "settings/SettingsLabel.h"
#include "widgets/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The tinted box; its colour is worked out at every paint, so it follows
// the appearance.
class SectionBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = SystemColors::primary(palette());
        // The primary text colour at 6% opacity on a dark palette and 4% on a light one reads as a
        // faint wash over either background.
        tint.setAlphaF(Palette::isDark(palette()) ? 0.06f : 0.04f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, tint);
    }
};

} // namespace

SettingsSection::SettingsSection(const QString &header, QWidget *parent)
    : QWidget(parent)
    , m_box(new SectionBox(this))
    , m_content(new QVBoxLayout(m_box))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Without a header only the box sits in the column, and header() stays null.
    if (!header.isEmpty()) {
        m_header = new SettingsLabel(header, SettingsFonts::headline(this), SettingsLabel::primary(), this);
        layout->addWidget(m_header);
    }
    layout->addWidget(m_box);
    m_content->setContentsMargins(12, 12, 12, 12);
    m_content->setSpacing(8);
    // Expanding across, so the box spans the pane even when its content is narrow.
    m_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A screen reader walks the box as one group named by the header.
    if (!header.isEmpty())
        m_box->setAccessibleName(header);
}

void SettingsSection::addWidget(QWidget *widget)
{
    m_content->addWidget(widget);
}

void SettingsSection::addLayout(QLayout *layout)
{
    m_content->addLayout(layout);
}
