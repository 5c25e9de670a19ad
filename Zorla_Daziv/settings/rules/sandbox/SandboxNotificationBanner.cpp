#include "settings/rules/sandbox/SandboxNotificationBanner.h"

#include "l10n/TextLookup.h"
#include "platform/NotificationSettingsTool.h"
#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"
#include "widgets/Divider.h"
#include "settings/SettingsLabel.h"
#include "widgets/SymbolButton.h"
#include "widgets/TintedBox.h"
#include "settings/rules/sandbox/CapsuleButton.h"
#include "settings/rules/sandbox/SandboxNotifications.h"
#include "settings/rules/sandbox/SandboxParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SandboxNotificationBanner::SandboxNotificationBanner(SandboxNotifications &notifications, QWidget *parent)
    : QWidget(parent)
    , m_notifications(notifications)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *band = new TintedBox(Palette::red(), 1.0, 0, this);
    band->setObjectName(QStringLiteral("sandbox-notification-banner"));
    auto *line = new QHBoxLayout(band);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(10);
    auto *symbol = new QLabel(band);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), SymbolIcon::glyphSize(14), Qt::white,
                                         devicePixelRatioF()));
    line->addWidget(symbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.notifDenied")),
                                       SettingsFonts::sized(this, 12, QFont::DemiBold), SandboxParts::fixedColor(Qt::white),
                                       band));
    auto *body = new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.notifDeniedBody")), SettingsFonts::sized(this, 10),
                                   SandboxParts::fixedColor(QColor(255, 255, 255, 230)), band);
    body->setWordWrap(true);
    texts->addWidget(body);
    line->addLayout(texts, 1);
    // No button where this desktop has no settings tool we know.
    if (NotificationSettingsTool::forThisDesktop()) {
        CapsuleButton::Look look{DynamicColor{Qt::white, Qt::white}, 1.0, SandboxParts::paletteColor(Palette::red()), 5, 10, 4, 11, 11,
                                 QFont::Medium};
        auto *open = new CapsuleButton({}, localized(QStringLiteral("streamRuleSandbox.openSystemSettings")), look, band);
        open->setObjectName(QStringLiteral("sandbox-open-notification-settings"));
        connect(open, &QAbstractButton::clicked, this, &SandboxNotifications::openSystemSettings);
        line->addWidget(open);
    }
    auto *recheck = new SymbolButton(QStringLiteral("arrow.clockwise"), 11, localized(QStringLiteral("streamRuleSandbox.recheckStatus")),
                                     DynamicColor{Qt::white, Qt::white}, band);
    recheck->setObjectName(QStringLiteral("sandbox-recheck"));
    connect(recheck, &QToolButton::clicked, &m_notifications, &SandboxNotifications::refreshStatus);
    line->addWidget(recheck);
    column->addWidget(band);
    column->addWidget(new Divider(Qt::Horizontal, this));

    connect(&m_notifications, &SandboxNotifications::statusChanged, this, &SandboxNotificationBanner::refresh);
    refresh();
}

void SandboxNotificationBanner::refresh()
{
    setVisible(m_notifications.status() == SandboxNotifications::Status::denied);
}
