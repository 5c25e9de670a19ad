/*
 * Builds a red band with a warning symbol, title and body, an optional button to the desktop's
 * notification settings and a recheck button, then a divider. The whole widget shows only while
 * SandboxNotifications reports the server absent. Every colour on the band comes from one ink, so
 * its contrast follows the appearance. Recheck asks SandboxNotifications to query again; the
 * answer comes back as serverChanged, which drives refresh, so the banner shows or hides without
 * reopening the sheet.
 */
#include "settings/rules/sandbox/SandboxNotificationBanner.h"

#include "l10n/TextLookup.h"
#include "platform/NotificationSettingsTool.h"
#include "widgets/Palette.h"
#include "widgets/Divider.h"
#include "settings/SettingsLabel.h"
#include "widgets/SymbolLabel.h"
#include "widgets/TintedBox.h"
#include "settings/rules/sandbox/CapsuleButton.h"
#include "settings/rules/sandbox/SandboxNotifications.h"
#include "settings/rules/sandbox/SandboxParts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

SandboxNotificationBanner::SandboxNotificationBanner(SandboxNotifications &notifications, QWidget *parent)
    : QWidget(parent)
    , m_notifications(notifications)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A TintedBox at 1.0, where the dry-run box uses a faint 0.08, so the band reads as solid red.
    auto *band = new TintedBox(Palette::red(), 1.0, 0, this);
    band->setObjectName(QStringLiteral("sandbox-notification-banner"));
    auto *line = new QHBoxLayout(band);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(10);
    // White on the light appearance's deep red; its dark value is pale, and
    // white on it would not read, so there the banner's ink is dark.
    const DynamicColor ink = Palette::onFill();
    // The symbol resolves the ink through a lambda each time it is asked, so a switch of
    // appearance picks the matching shade.
    auto *symbol = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 14,
                                   [ink](const QWidget *w) { return ink.resolve(w); }, band);
    line->addWidget(symbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The title and body are drawn in the ink as well, the body at 0.9 so it sits a little under
    // the title.
    auto *title = new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.notifDenied")),
                                    SettingsFonts::sized(this, 12, QFont::DemiBold), SandboxParts::paletteColor(ink), band);
    title->setObjectName(QStringLiteral("sandbox-notification-title"));
    texts->addWidget(title);
    auto *body = new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.notifDeniedBody")), SettingsFonts::sized(this, 10),
                                   SandboxParts::paletteColor(ink.withAlpha(0.9)), band);
    body->setObjectName(QStringLiteral("sandbox-notification-body"));
    body->setWordWrap(true);
    texts->addWidget(body);
    line->addLayout(texts, 1);
    // No button where this desktop has no settings tool we know. It is the
    // banner turned over: the ink as its fill, the red as its text.
    if (NotificationSettingsTool::forThisDesktop()) {
        // Fill at 1.0 in the ink, red for the text.
        CapsuleButton::Look look{ink, 1.0, SandboxParts::paletteColor(Palette::red()), 5, 10, 4, 11, 11, QFont::Medium};
        auto *open = new CapsuleButton({}, localized(QStringLiteral("streamRuleSandbox.openSystemSettings")), look, band);
        open->setObjectName(QStringLiteral("sandbox-open-notification-settings"));
        // openSystemSettings is static and needs no instance; this is only the context that ends
        // the connection.
        connect(open, &QAbstractButton::clicked, this, &SandboxNotifications::openSystemSettings);
        line->addWidget(open);
    }
    // The symbol in a circle of the ink at a fifth.
    CapsuleButton::Look round{ink, 0.2, SandboxParts::paletteColor(ink), -1, 6, 6, 11, 11};
    // Symbol only, no text, so the tooltip string doubles as the accessible name for screen
    // readers.
    auto *recheck = new CapsuleButton(QStringLiteral("arrow.clockwise"), {}, round, band);
    const QString recheckHelp = localized(QStringLiteral("streamRuleSandbox.recheckStatus"));
    recheck->setToolTip(recheckHelp);
    recheck->setAccessibleName(recheckHelp);
    recheck->setObjectName(QStringLiteral("sandbox-recheck"));
    // The answer does not come through this click but later, as serverChanged.
    connect(recheck, &QAbstractButton::clicked, &m_notifications, &SandboxNotifications::refreshStatus);
    line->addWidget(recheck, 0, Qt::AlignVCenter);
    column->addWidget(band);
    // The divider belongs to this widget, so it hides along with the band.
    column->addWidget(new Divider(Qt::Horizontal, this));

    connect(&m_notifications, &SandboxNotifications::serverChanged, this, &SandboxNotificationBanner::refresh);
    refresh();
}

void SandboxNotificationBanner::refresh()
{
    // Only absent shows the banner; every other value, notAsked included, hides it, so nothing
    // shows before an answer.
    setVisible(m_notifications.server() == DazivNotificationService::Server::absent);
}
