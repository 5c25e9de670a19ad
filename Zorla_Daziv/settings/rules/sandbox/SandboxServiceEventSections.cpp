/*
 * Builds three sandbox sections, each a header and one row ending in a Trigger button wired to
 * SandboxEventDriver: health-check failures with a count stepper, process exit with an exit-code
 * field, and forced absence with a note. The health and exit triggers need a target, so the owner
 * must call their refreshEnabled when it changes; the absence trigger has no such method and stays
 * enabled, since absence names no service. The exit section keeps the last valid code in
 * m_exitCode and swallows Return in its field.
 */
#include "settings/rules/sandbox/SandboxServiceEventSections.h"

#include "l10n/CountedText.h"
#include "l10n/TextLookup.h"
#include "settings/SettingsLabel.h"
#include "settings/rules/SmallStepper.h"
#include "settings/rules/sandbox/SandboxEventDriver.h"
#include "settings/rules/sandbox/SandboxParts.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

SandboxHealthSection::SandboxHealthSection(SandboxEventDriver &driver, QWidget *parent)
    : QWidget(parent)
    , m_driver(driver)
{
    // The key serves twice: as the header title and, localized, as the accessible name of the
    // stepper and trigger.
    const QString titleKey = QStringLiteral("streamRuleSandbox.simHealthCheckTitle");
    QVBoxLayout *column = SandboxParts::sectionColumn(this);
    column->addWidget(SandboxParts::sectionHeader(titleKey, QStringLiteral("streamRuleSandbox.simHealthCheckSubtitle"), this));
    QHBoxLayout *line = SandboxParts::row(6);
    // The count's text comes through localizedCount, so its wording follows the number shown.
    m_failures = new SmallStepper(
        3, 1, 20, 1, [](qint64 n) { return localizedCount(QStringLiteral("streamRuleSandbox.consecutiveFailures"), n); },
        localized(titleKey), this);
    m_failures->setObjectName(QStringLiteral("sandbox-failures"));
    line->addWidget(m_failures);
    line->addStretch();
    m_trigger = SandboxParts::triggerButton(QStringLiteral("sandbox-trigger-health"), titleKey, this);
    // Reads the stepper when clicked, so the count sent is the one shown then.
    connect(m_trigger, &QPushButton::clicked, this, [this] { m_driver.triggerHealthCheckFailures(m_failures->value()); });
    line->addWidget(m_trigger);
    column->addLayout(line);
    refreshEnabled();
}

void SandboxHealthSection::refreshEnabled()
{
    // Called once from the constructor; after that, only when the owner calls it.
    m_trigger->setEnabled(m_driver.hasTarget());
}

SandboxExitSection::SandboxExitSection(SandboxEventDriver &driver, QWidget *parent)
    : QWidget(parent)
    , m_driver(driver)
{
    const QString titleKey = QStringLiteral("streamRuleSandbox.simProcessExitTitle");
    QVBoxLayout *column = SandboxParts::sectionColumn(this);
    column->addWidget(SandboxParts::sectionHeader(titleKey, QStringLiteral("streamRuleSandbox.simProcessExitSubtitle"), this));
    QHBoxLayout *line = SandboxParts::row(6);
    auto *label = new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.exitCode")), SettingsFonts::sized(this, 11),
                                    SettingsLabel::primary(), this);
    line->addWidget(label);
    // The field starts with whatever m_exitCode holds, so field and stored code agree from the
    // start.
    m_code = new QLineEdit(QString::number(m_exitCode), this);
    m_code->setObjectName(QStringLiteral("sandbox-exit-code"));
    m_code->setPlaceholderText(QStringLiteral("1"));
    m_code->setFixedWidth(60);
    m_code->setFont(SettingsFonts::mono(11));
    // The validator admits any qint32, negatives included, so an accepted number fits toInt below.
    m_code->setValidator(new QIntValidator(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), m_code));
    label->setBuddy(m_code);
    m_code->installEventFilter(this);
    // Only text that parses updates m_exitCode; an empty field or a lone minus keeps the last
    // valid code, so clearing "2" still leaves 2 to send.
    connect(m_code, &QLineEdit::textChanged, this, [this](const QString &text) {
        bool ok = false;
        const qint32 code = text.toInt(&ok);
        if (ok)
            m_exitCode = code;
    });
    line->addWidget(m_code);
    line->addStretch();
    m_trigger = SandboxParts::triggerButton(QStringLiteral("sandbox-trigger-exit"), titleKey, this);
    // Sends the stored code, not the field's text, so a half-typed field still triggers with the
    // last valid number.
    connect(m_trigger, &QPushButton::clicked, this, [this] { m_driver.triggerProcessExit(m_exitCode); });
    line->addWidget(m_trigger);
    column->addLayout(line);
    refreshEnabled();
}

void SandboxExitSection::refreshEnabled()
{
    m_trigger->setEnabled(m_driver.hasTarget());
}

bool SandboxExitSection::eventFilter(QObject *watched, QEvent *event)
{
    // Return stays in the field: Done takes it only outside.
    if (watched == m_code && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Unlike the log-line field, Return here only gets swallowed; it sends nothing.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// No driver is stored; the trigger connects straight to forceAbsence with the driver as receiver,
// so the connection ends when the driver is destroyed.
SandboxAbsenceSection::SandboxAbsenceSection(SandboxEventDriver &driver, QWidget *parent)
    : QWidget(parent)
{
    const QString titleKey = QStringLiteral("streamRuleSandbox.forceAbsenceTitle");
    QVBoxLayout *column = SandboxParts::sectionColumn(this);
    column->addWidget(SandboxParts::sectionHeader(titleKey, QStringLiteral("streamRuleSandbox.forceAbsenceSubtitle"), this));
    QHBoxLayout *line = SandboxParts::row(6);
    // The note takes the row's spare width and wraps, which keeps the trigger at the trailing
    // edge.
    auto *note = new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.affectsAllAbsence")), SettingsFonts::sized(this, 10),
                                   SettingsLabel::secondary(), this);
    note->setWordWrap(true);
    line->addWidget(note, 1);
    QPushButton *trigger = SandboxParts::triggerButton(QStringLiteral("sandbox-force-absence"), titleKey, this);
    connect(trigger, &QPushButton::clicked, &driver, &SandboxEventDriver::forceAbsence);
    line->addWidget(trigger);
    column->addLayout(line);
}
