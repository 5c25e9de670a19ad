/*
 * Builds the log-line section: a field with a Send button, a wrapped row of preset chips that fill
 * the field, and three quick-action capsules. Typed lines go to SandboxEventDriver::sendLogLine,
 * the burst to sendErrorBurst, and the two notification actions to SandboxNotifications through
 * lambdas that hold it by reference. Send and the burst follow whether the driver has a target,
 * but nothing here watches that, so the owner must call refreshEnabled when it changes. An event
 * filter on the field turns Return and Enter into send.
 */
#include "settings/rules/sandbox/SandboxLogLineSection.h"

#include "l10n/TextLookup.h"
#include "platform/HorizontalSpace.h"
#include "widgets/FlowLayout.h"
#include "settings/SettingsLabel.h"
#include "settings/rules/sandbox/CapsuleButton.h"
#include "settings/rules/sandbox/SandboxEventDriver.h"
#include "settings/rules/sandbox/SandboxNotifications.h"
#include "settings/rules/sandbox/SandboxParts.h"
#include "widgets/Announcement.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// Chip titles, index for index with presetLines; presets() reads this array at presetLines'
// positions, so both must keep the same count, six now.
const char *const presetKeys[] = {
    "streamRuleSandbox.presetEaddrinuse",  "streamRuleSandbox.presetSlowGet",        "streamRuleSandbox.presetErrorLevel",
    "streamRuleSandbox.presetCompiled",    "streamRuleSandbox.presetModuleNotFound", "streamRuleSandbox.presetHeapOOM",
};

} // namespace

const QStringList &SandboxLogLineSection::presetLines()
{
    // Built once on the first call; the returned reference stays valid for the rest of the
    // program.
    static const QStringList lines{
        QStringLiteral("Error: listen EADDRINUSE: address already in use :::3000"),
        QStringLiteral("GET /api/users 200 in 1234ms"),
        QStringLiteral("Error: something went wrong here"),
        QStringLiteral("\u2713 Compiled successfully in 1.2s"),
        QStringLiteral("Error: Cannot find module 'react'"),
        QStringLiteral("FATAL ERROR: JavaScript heap out of memory"),
    };
    return lines;
}

SandboxLogLineSection::SandboxLogLineSection(SandboxEventDriver &driver, SandboxNotifications &notifications, QWidget *parent)
    : QWidget(parent)
    , m_driver(driver)
{
    QVBoxLayout *column = SandboxParts::sectionColumn(this);
    column->addWidget(SandboxParts::sectionHeader(QStringLiteral("streamRuleSandbox.injectLogTitle"),
                                                  QStringLiteral("streamRuleSandbox.injectLogSubtitle"), this));
    QHBoxLayout *line = SandboxParts::row(6);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("sandbox-log-line"));
    m_field->setFont(SettingsFonts::mono(11));
    m_field->setPlaceholderText(localized(QStringLiteral("streamRuleSandbox.injectLogPlaceholder")));
    m_field->setAccessibleName(localized(QStringLiteral("streamRuleSandbox.injectLogTitle")));
    // Filtered so Return in the field reaches eventFilter below before the sheet sees it.
    m_field->installEventFilter(this);
    line->addWidget(m_field, 1);
    // Made by smallButton, so Return elsewhere on the sheet does not press Send.
    m_send = SandboxParts::smallButton(localized(QStringLiteral("streamRuleSandbox.send")), this);
    m_send->setObjectName(QStringLiteral("sandbox-send"));
    // A click goes the same way as Return in the field.
    connect(m_send, &QPushButton::clicked, this, &SandboxLogLineSection::send);
    line->addWidget(m_send);
    column->addLayout(line);

    auto *samples = new QVBoxLayout;
    samples->setSpacing(4);
    samples->addWidget(new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.presetsHeader")), SettingsFonts::sized(this, 9),
                                         SettingsLabel::tertiary(), this));
    samples->addWidget(presets());

    // Wrapped like the presets where the column is too narrow for the three.
    auto *quickBox = new QWidget(this);
    auto *quick = new FlowLayout(6, quickBox);
    const QColor grey = SystemColors::gray();
    // One quick action: object name, symbol, text and tooltip keys, the capsule's fill and text
    // colour, and what a click does.
    struct Quick {
        const char *name, *symbol, *text, *help;
        DynamicColor fill;
        SettingsLabel::ColorOf foreground;
        std::function<void()> action;
    };
    // The notification lambdas capture the reference, so the notifications object must outlive
    // this section.
    const Quick quickActions[] = {
        {"sandbox-burst", "bolt.fill", "streamRuleSandbox.burstFiveErrors", "streamRuleSandbox.burstFiveErrorsHelp",
         Palette::red(), SandboxParts::paletteColor(Palette::red()), [this] { m_driver.sendErrorBurst(); }},
        {"sandbox-test-notification", "bell.fill", "streamRuleSandbox.testNotification",
         "streamRuleSandbox.testNotificationHelp", Palette::blue(), SandboxParts::paletteColor(Palette::blue()),
         [&notifications] { notifications.sendTest(); }},
        {"sandbox-clear-notifications", "bell.slash", "streamRuleSandbox.clearNotifications",
         "streamRuleSandbox.clearNotificationsHelp", DynamicColor{grey, grey}, SettingsLabel::secondary(),
         [&notifications] { notifications.clearDelivered(); }},
    };
    for (const Quick &q : quickActions) {
        // All three capsules share one Look but for fill and text colour.
        CapsuleButton::Look look{q.fill, 0.15, q.foreground, -1, 8, 3, 10, 9};
        auto *button = new CapsuleButton(QString::fromLatin1(q.symbol), localized(QString::fromLatin1(q.text)), look, quickBox);
        button->setObjectName(QString::fromLatin1(q.name));
        button->setToolTip(localized(QString::fromLatin1(q.help)));
        // Connected with this as context, so the action is dropped once the section is destroyed.
        connect(button, &QAbstractButton::clicked, this, q.action);
        quick->addWidget(button);
        // Keeps the first capsule, the burst, since only it needs a target; the two notification
        // actions stay enabled without one.
        if (!m_burst)
            m_burst = button;
    }
    samples->addWidget(quickBox);
    column->addLayout(samples);
    refreshEnabled();
}

QWidget *SandboxLogLineSection::presets()
{
    // Chips against the leading edge, wrapped onto more lines where the
    // column ends, so none is cut.
    auto *panel = new QWidget(this);
    auto *flow = new FlowLayout(4, panel);
    const QColor grey = SystemColors::gray();
    // One chip per sample line: chip i is named sandbox-preset-i, titled from presetKeys[i] and
    // shows the full line as its tooltip.
    for (qsizetype i = 0; i < presetLines().size(); ++i) {
        CapsuleButton::Look look{DynamicColor{grey, grey}, 0.15, SettingsLabel::primary()};
        auto *chip = new CapsuleButton({}, localized(QString::fromLatin1(presetKeys[i])), look, panel);
        chip->setObjectName(QStringLiteral("sandbox-preset-") + QString::number(i));
        // Copied into the lambda by value, so each chip carries its own line.
        const QString line = presetLines().at(i);
        chip->setToolTip(line);
        connect(chip, &QAbstractButton::clicked, this, [this, line] { applyPreset(line); });
        flow->addWidget(chip);
    }
    return panel;
}

void SandboxLogLineSection::applyPreset(const QString &line)
{
    // Only fills the field, replacing what was typed; nothing reaches the engine until Send or
    // Return.
    m_field->setText(line);
}

void SandboxLogLineSection::send()
{
    // Send stays enabled with an empty field, so the focus stays on it after
    // a line went; a send with nothing to send says what it needs instead.
    if (HorizontalSpace::trimmed(m_field->text()).isEmpty()) {
        // The placeholder text serves as the message, and nothing goes to the driver.
        Announcement::tell(this, m_field->placeholderText());
        return;
    }
    // The field empties only when the driver took the line; with no target or engine the text
    // stays for another try.
    if (m_driver.sendLogLine(m_field->text()))
        m_field->clear();
}

void SandboxLogLineSection::refreshEnabled()
{
    // Called from the constructor after both buttons exist, so m_burst is already set here.
    const bool target = m_driver.hasTarget();
    m_send->setEnabled(target);
    m_burst->setEnabled(target);
}

bool SandboxLogLineSection::eventFilter(QObject *watched, QEvent *event)
{
    // Return belongs to the field: it sends the typed line, and Done takes
    // it only outside.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            send();
            // Returning true eats the key, so the sheet's default button never sees it.
            return true;
        }
    }
    // Every other event, and every other watched object, goes on as usual.
    return QWidget::eventFilter(watched, event);
}
