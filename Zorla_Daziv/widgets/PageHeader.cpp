/*
 * Builds a header row: a back pill button, a flexible space, the plain-text title, another
 * flexible space, then a nested layout that addTrailing fills with the page's buttons in order.
 * The two equal stretches keep the title midway between the back button and the trailing buttons.
 */
#include "widgets/PageHeader.h"

#include "l10n/TextLookup.h"
#include "widgets/PageFonts.h"
#include "widgets/PillButton.h"

#include <QHBoxLayout>
#include <QLabel>

PageHeader::PageHeader(const QString &title, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    // The back button's padding holds its focus ring clear of the label; the
    // margin gives it back, so the chevron stays 16 from the edge.
    constexpr int ringRoom = 4;
    // A left margin of 12 plus the button's left padding of 4 puts the chevron 16 from the edge;
    // top and bottom margins of 6 plus padding of 2 give 8.
    row->setContentsMargins(16 - ringRoom, 8 - 2, 16, 8 - 2);
    PillButton::Look look;
    look.textPixelSize = 11;
    look.leading = QStringLiteral("chevron.left");
    look.leadingPixelSize = 10;
    look.padding = {ringRoom, 2, ringRoom, 2};
    m_back = new PillButton(localized(QStringLiteral("dashboard.services")), look, this);
    m_back->setObjectName(QStringLiteral("back-button"));
    connect(m_back, &QToolButton::clicked, this, [onBack = std::move(onBack)] {
        if (onBack)
            onBack();
    });
    row->addWidget(m_back);
    row->addStretch(1);
    auto *label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("page-title"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(PageFonts::sized(this, 13, QFont::DemiBold));
    row->addWidget(label);
    row->addStretch(1);
    m_trailing = new QHBoxLayout;
    m_trailing->setSpacing(6);
    row->addLayout(m_trailing);
}

void PageHeader::addTrailing(QWidget *widget)
{
    widget->setParent(this);
    m_trailing->addWidget(widget);
}
