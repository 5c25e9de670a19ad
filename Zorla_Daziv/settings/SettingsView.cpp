#include "settings/SettingsView.h"

#include "l10n/LanguageManager.h"
#include "l10n/TextLookup.h"
#include "settings/RetiredWidget.h"
#include "settings/SettingsPane.h"
#include "settings/SettingsPanes.h"
#include "settings/SettingsSidebar.h"
#include "settings/SidebarButton.h"
#include "widgets/Divider.h"
#include "widgets/InputConventions.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>


SettingsView::SettingsView(const SettingsContext &context, SettingsTab selected, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_selected(selected)
    , m_scroll(new QScrollArea(this))
{
    // Before a screen reader asks about the pane, and the keys and the wheel reach it.
    InputConventions::install();
    setMinimumSize(minimumWidth, minimumHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rebuildSidebar();
    row->addWidget(new Divider(Qt::Vertical, this));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Not a stop of its own for Tab: the pane's controls are.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setObjectName(QStringLiteral("settings-detail"));
    row->addWidget(m_scroll, 1);
    rebuildPane();
    if (m_context.languages) {
        connect(m_context.languages, &LanguageManager::languageDidChange, this, &SettingsView::languageChanged);
    }
}

void SettingsView::languageChanged()
{
    // Keyboard focus stays on the same control of the new pane (the
    // language picker, when the arrow keys walk its list), not lost.
    QWidget *focus = QApplication::focusWidget();
    const bool inSidebar = focus && m_sidebar && m_sidebar->isAncestorOf(focus);
    const QString focusName = focus && m_pane && m_pane->isAncestorOf(focus) ? focus->objectName() : QString();
    rebuildSidebar();
    rebuildPane();
    if (inSidebar) {
        m_sidebar->button(m_selected)->setFocus(Qt::OtherFocusReason);
    } else if (!focusName.isEmpty()) {
        if (auto *again = m_pane->findChild<QWidget *>(focusName))
            again->setFocus(Qt::OtherFocusReason);
    }
}

void SettingsView::selectTab(SettingsTab tab)
{
    // The shown tab chosen again keeps its pane and what is typed in it.
    if (tab == m_selected && m_pane)
        return;
    m_selected = tab;
    if (m_sidebar)
        m_sidebar->setSelected(tab);
    rebuildPane();
}

void SettingsView::windowWillClose()
{
    if (m_pane)
        m_pane->windowWillClose();
}

void SettingsView::rebuildSidebar()
{
    auto *sidebar = new SettingsSidebar(m_selected, [this](SettingsTab tab) { selectTab(tab); }, m_context.reduceMotion,
                                        this);
    auto *row = static_cast<QHBoxLayout *>(layout());
    if (m_sidebar) {
        delete row->replaceWidget(m_sidebar, sidebar); // the layout hands the old item over
        RetiredWidget::retire(m_sidebar);
    } else {
        row->insertWidget(0, sidebar);
    }
    m_sidebar = sidebar;
}

void SettingsView::rebuildPane()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("settings-pane-holder"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(panePadding, panePadding, panePadding, panePadding);
    const SettingsPaneEntry &entry = SettingsPanes::entry(m_selected);
    m_pane = SettingsPanes::make(m_selected, m_context, panel);
    m_pane->setObjectName(QStringLiteral("settings-pane-") + entry.idText());
    column->addWidget(m_pane);
    column->addStretch();
    m_scroll->setAccessibleName(localized(entry.titleKeyText()));
    // takeWidget hands the old panel back instead of deleting it under a
    // running slot.
    RetiredWidget::retire(m_scroll->takeWidget());
    m_scroll->setWidget(panel);
}
