#include "settings/remote/DiagnoseButton.h"

#include "l10n/TextLookup.h"
#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"

#include <QEvent>

DiagnoseButton::DiagnoseButton(QWidget *parent)
    : QPushButton(localized(QStringLiteral("remote.diagnose.button")), parent)
{
    setToolTip(localized(QStringLiteral("remote.diagnose.tooltip")));
    tint();
}

void DiagnoseButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    setAccessibleDescription(busy ? localized(QStringLiteral("remote.diagnose.running")) : QString());
    tint();
}

void DiagnoseButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        tint();
}

void DiagnoseButton::tint()
{
    const QString symbol = m_busy ? QStringLiteral("ellipsis.circle") : QStringLiteral("stethoscope");
    setIcon(SymbolIcon::icon(symbol, isEnabled() ? SystemColors::primary(palette()) : SystemColors::tertiary(palette())));
}
