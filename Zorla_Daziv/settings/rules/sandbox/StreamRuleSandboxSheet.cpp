#include "settings/rules/sandbox/StreamRuleSandboxSheet.h"

#include "l10n/TextLookup.h"
#include "platform/AppSettings.h"
#include "platform/DesktopNotifications.h"
#include "platform/Diagnostics.h"
#include "platform/NotificationSettingsTool.h"
#include "popover/Palette.h"
#include "popover/SymbolIcon.h"
#include "popover/widgets/Divider.h"
#include "rules/StreamRuleEngine.h"
#include "settings/FlowLayout.h"
#include "settings/SettingsLabel.h"
#include "settings/SwitchToggle.h"
#include "settings/SymbolButton.h"
#include "settings/rules/RuleRowParts.h"
#include "settings/rules/SmallStepper.h"
#include "settings/rules/sandbox/CapsuleButton.h"
#include "settings/rules/sandbox/SandboxActivityPanel.h"
#include "state/ConfigModel.h"
#include "state/DazivState.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <limits>

namespace {

using Status = DazivNotificationService::AuthorizationStatus;

const char *const presetKeys[] = {
    "streamRuleSandbox.presetEaddrinuse",  "streamRuleSandbox.presetSlowGet",        "streamRuleSandbox.presetErrorLevel",
    "streamRuleSandbox.presetCompiled",    "streamRuleSandbox.presetModuleNotFound", "streamRuleSandbox.presetHeapOOM",
};

SettingsLabel::ColorOf fixed(QColor color)
{
    return [color](const QPalette &) { return color; };
}

SettingsLabel::ColorOf paletteColor(DynamicColor color)
{
    return [color](const QPalette &palette) { return color.resolve(palette); };
}

// Leading and trailing blanks of every kind, not line breaks.
QString trimmedBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QPushButton *smallButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setFont(SettingsFonts::sized(parent, 11));
    return button;
}

QHBoxLayout *row(int spacing)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The chip row of the presets: chips against the leading edge, wrapped onto
// more lines where the column ends, so none is cut.
QWidget *flowChips(const QList<QWidget *> &chips, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *flow = new FlowLayout(4, holder);
    for (QWidget *chip : chips) {
        chip->setParent(holder);
        flow->addWidget(chip);
    }
    return holder;
}

} // namespace

StreamRuleSandboxSheet::StreamRuleSandboxSheet(const SettingsContext &context, QWidget *parent, QDBusConnection bus)
    : QDialog(parent)
    , m_context(context)
    , m_bus(std::move(bus))
    , m_notificationStatus(DazivNotificationService::lastAuthorizationStatus())
{
    setObjectName(QStringLiteral("rules-sandbox-sheet"));
    setWindowTitle(localized(QStringLiteral("streamRuleSandbox.title")));
    setFixedSize(sheetWidth, sheetHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header());
    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addWidget(banner());
    m_bannerDivider = new Divider(Qt::Horizontal, this);
    column->addWidget(m_bannerDivider);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto *scroll = new QScrollArea(split);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(320);
    scroll->setWidget(controls());
    auto *right = new TintedBox(DynamicColor{SystemColors::gray(), SystemColors::gray()}, 0.04, 0, split);
    auto *rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    m_activity = new SandboxActivityPanel(m_context.ruleEngine, right);
    rightColumn->addWidget(m_activity);
    right->setMinimumWidth(360);
    split->addWidget(scroll);
    split->addWidget(right);
    split->setSizes({380, sheetWidth - 380});
    split->setStretchFactor(1, 1);
    column->addWidget(split, 1);
    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addWidget(footer());

    ConfigModel &config = m_context.state->config();
    connect(&config.streamRules(), &RecordListSignals::changed, this, &StreamRuleSandboxSheet::refreshCounts);
    connect(&config.services(), &RecordListSignals::changed, this, &StreamRuleSandboxSheet::refreshTargets);
    refreshCounts();
    refreshTargets();
    refreshDryRun();
    refreshSuite();
    m_banner->setVisible(m_notificationStatus == Status::denied);
    m_bannerDivider->setVisible(m_notificationStatus == Status::denied);
}

bool StreamRuleSandboxSheet::dryRun()
{
    return AppSettings::value(Preferences::ruleSandboxDryRun);
}

void StreamRuleSandboxSheet::setDryRun(bool on)
{
    if (on != dryRun())
        AppSettings::setValue(Preferences::ruleSandboxDryRun, on);
    refreshDryRun();
}

const QStringList &StreamRuleSandboxSheet::presetLines()
{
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

std::optional<ServiceConfig> StreamRuleSandboxSheet::selectedService() const
{
    const RecordList<ServiceConfig> &services = m_context.state->config().services();
    if (m_selectedServiceId) {
        if (std::optional<ServiceConfig> chosen = services.find(*m_selectedServiceId))
            return chosen;
    }
    if (services.isEmpty())
        return std::nullopt;
    return services.at(0);
}

void StreamRuleSandboxSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        handleAppear();
}

bool StreamRuleSandboxSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Return belongs to the text fields: it sends the typed line, and in the
    // exit code it does nothing. Done takes it only outside them.
    if (event->type() == QEvent::KeyPress && (watched == m_logLine || watched == m_exitCode)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_logLine)
                sendLogLine();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void StreamRuleSandboxSheet::handleAppear()
{
    const RecordList<ServiceConfig> &services = m_context.state->config().services();
    if (!m_selectedServiceId && !services.isEmpty())
        m_selectedServiceId = services.at(0).id;
    refreshTargets();
    refreshNotificationStatus();
    Q_EMIT appeared();
}

void StreamRuleSandboxSheet::refreshNotificationStatus()
{
    auto *source = new DazivNotificationService(m_bus, this);
    QPointer<StreamRuleSandboxSheet> self(this);
    source->refreshAuthorizationStatus([self, source](Status status) {
        // The answer may come after the sheet closed.
        if (!self)
            return;
        self->m_notificationStatus = status;
        self->m_banner->setVisible(status == Status::denied);
        self->m_bannerDivider->setVisible(status == Status::denied);
        source->deleteLater();
        Q_EMIT self->notificationStatusChanged();
    });
}

void StreamRuleSandboxSheet::openNotificationSettings()
{
    if (const std::optional<QStringList> tool = NotificationSettingsTool::forThisDesktop())
        NotificationSettingsTool::open(*tool); // a failed start is not reported
}

QWidget *StreamRuleSandboxSheet::header()
{
    auto *holder = new QWidget(this);
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(16, 12, 16, 12);
    auto *symbol = new QLabel(holder);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("testtube.2"), SymbolIcon::glyphSize(16),
                                         Palette::blue().resolve(this), devicePixelRatioF()));
    line->addWidget(symbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.title")), SettingsFonts::headline(this),
                                       SettingsLabel::primary(), holder));
    m_count = new SettingsLabel({}, SettingsFonts::sized(this, 11), SettingsLabel::secondary(), holder);
    m_count->setObjectName(QStringLiteral("sandbox-count"));
    texts->addWidget(m_count);
    line->addLayout(texts);
    line->addStretch();
    auto *close = new SymbolButton(QStringLiteral("xmark.circle.fill"), 16, localized(QStringLiteral("streamRuleSandbox.close")),
                                   std::nullopt, holder);
    close->setObjectName(QStringLiteral("sandbox-close"));
    connect(close, &QToolButton::clicked, this, &QDialog::close);
    line->addWidget(close);
    return holder;
}

QWidget *StreamRuleSandboxSheet::banner()
{
    m_banner = new TintedBox(Palette::red(), 1.0, 0, this);
    m_banner->setObjectName(QStringLiteral("sandbox-notification-banner"));
    auto *line = new QHBoxLayout(m_banner);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(10);
    auto *symbol = new QLabel(m_banner);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), SymbolIcon::glyphSize(14),
                                         Qt::white, devicePixelRatioF()));
    line->addWidget(symbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.notifDenied")),
                                       SettingsFonts::sized(this, 12, QFont::DemiBold), fixed(Qt::white), m_banner));
    auto *body = new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.notifDeniedBody")),
                                   SettingsFonts::sized(this, 10), fixed(QColor(255, 255, 255, 230)), m_banner);
    body->setWordWrap(true);
    texts->addWidget(body);
    line->addLayout(texts, 1);
    // No button where this desktop has no settings tool we know.
    if (NotificationSettingsTool::forThisDesktop()) {
        CapsuleButton::Look look{DynamicColor{Qt::white, Qt::white}, 1.0, paletteColor(Palette::red()), 5, 10, 4, 11, 11,
                                 QFont::Medium};
        auto *open = new CapsuleButton({}, localized(QStringLiteral("streamRuleSandbox.openSystemSettings")), look, m_banner);
        open->setObjectName(QStringLiteral("sandbox-open-notification-settings"));
        connect(open, &QAbstractButton::clicked, this, &StreamRuleSandboxSheet::openNotificationSettings);
        line->addWidget(open);
    }
    auto *recheck = new SymbolButton(QStringLiteral("arrow.clockwise"), 11, localized(QStringLiteral("streamRuleSandbox.recheckStatus")),
                                     DynamicColor{Qt::white, Qt::white}, m_banner);
    recheck->setObjectName(QStringLiteral("sandbox-recheck"));
    connect(recheck, &QToolButton::clicked, this, &StreamRuleSandboxSheet::refreshNotificationStatus);
    line->addWidget(recheck);
    return m_banner;
}

QWidget *StreamRuleSandboxSheet::controls()
{
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    column->addWidget(introSection());
    column->addWidget(targetSection());
    for (QWidget *section : {suiteSection(), injectSection(), healthSection(), exitSection(), absenceSection()}) {
        column->addWidget(new Divider(Qt::Horizontal, holder));
        column->addWidget(section);
    }
    column->addStretch();
    return holder;
}

QWidget *StreamRuleSandboxSheet::sectionHeader(const QString &titleKey, const QString &subtitleKey)
{
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(new SettingsLabel(localized(titleKey), SettingsFonts::sized(this, 12, QFont::DemiBold),
                                        SettingsLabel::primary(), holder));
    if (!subtitleKey.isEmpty()) {
        auto *subtitle = new SettingsLabel(localized(subtitleKey), SettingsFonts::sized(this, 10), SettingsLabel::tertiary(), holder);
        subtitle->setWordWrap(true);
        column->addWidget(subtitle);
    }
    return holder;
}

namespace {
QVBoxLayout *sectionColumn(QWidget *section)
{
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    return column;
}
} // namespace

QWidget *StreamRuleSandboxSheet::introSection()
{
    auto *section = new QWidget;
    QVBoxLayout *column = sectionColumn(section);
    for (const auto &[key, size, color] : {std::tuple{"streamRuleSandbox.introLine1", 11, SettingsLabel::secondary()},
                                           std::tuple{"streamRuleSandbox.introTip", 10, SettingsLabel::tertiary()}}) {
        auto *text = new SettingsLabel(localized(QString::fromLatin1(key)), SettingsFonts::sized(this, size), color, section);
        text->setWordWrap(true);
        column->addWidget(text);
    }
    m_dryRunBox = new TintedBox(Palette::amber(), 0.08, 4, section);
    auto *box = new QVBoxLayout(m_dryRunBox);
    box->setContentsMargins(6, 6, 6, 6);
    box->setSpacing(4);
    m_dryRunSwitch = new SwitchToggle(localized(QStringLiteral("streamRuleSandbox.dryRun")), m_dryRunBox);
    m_dryRunSwitch->setObjectName(QStringLiteral("sandbox-dry-run"));
    m_dryRunSwitch->setFont(SettingsFonts::sized(this, 11, QFont::DemiBold));
    m_dryRunSwitch->setChecked(dryRun());
    connect(m_dryRunSwitch, &QAbstractButton::toggled, this, &StreamRuleSandboxSheet::setDryRun);
    box->addWidget(m_dryRunSwitch);
    m_dryRunHint = new SettingsLabel({}, SettingsFonts::sized(this, 10), SettingsLabel::secondary(), m_dryRunBox);
    m_dryRunHint->setObjectName(QStringLiteral("sandbox-dry-run-hint"));
    m_dryRunHint->setWordWrap(true);
    box->addWidget(m_dryRunHint);
    column->addWidget(m_dryRunBox);
    return section;
}

QWidget *StreamRuleSandboxSheet::targetSection()
{
    auto *section = new QWidget;
    QVBoxLayout *column = sectionColumn(section);
    auto *label = new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.targetService")),
                                    SettingsFonts::sized(this, 11, QFont::DemiBold), SettingsLabel::secondary(), section);
    column->addWidget(label);
    m_noServices = new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.noServices")), SettingsFonts::caption(this),
                                     paletteColor(Palette::red()), section);
    m_noServices->setObjectName(QStringLiteral("sandbox-no-services"));
    m_noServices->setWordWrap(true);
    column->addWidget(m_noServices);
    m_target = new QComboBox(section);
    m_target->setObjectName(QStringLiteral("sandbox-target"));
    m_target->setAccessibleName(label->text());
    label->setBuddy(m_target);
    connect(m_target, &QComboBox::activated, this, [this](int index) {
        m_selectedServiceId = m_target->itemData(index).toUuid();
        refreshEnabled();
    });
    column->addWidget(m_target);
    return section;
}

QWidget *StreamRuleSandboxSheet::suiteSection()
{
    auto *section = new QWidget;
    QVBoxLayout *column = sectionColumn(section);
    column->addWidget(sectionHeader(QStringLiteral("streamRuleSandbox.runSuiteTitle"), QStringLiteral("streamRuleSandbox.runSuiteSubtitle")));
    auto *line = row(8);
    CapsuleButton::Look look{Palette::blue(), 1.0, fixed(Qt::white), 6, 12, 6, 12, 13, QFont::DemiBold};
    m_runSuite = new CapsuleButton(QStringLiteral("play.circle.fill"), localized(QStringLiteral("streamRuleSandbox.runAll")),
                                   look, section);
    m_runSuite->setObjectName(QStringLiteral("sandbox-run-suite"));
    connect(m_runSuite, &QAbstractButton::clicked, this, &StreamRuleSandboxSheet::runGuidedSuite);
    line->addWidget(m_runSuite);
    m_progress = new SettingsLabel({}, SettingsFonts::mono(10), SettingsLabel::secondary(), section);
    m_progress->setObjectName(QStringLiteral("sandbox-suite-progress"));
    m_progress->setElided(true);
    line->addWidget(m_progress, 1);
    line->addStretch();
    column->addLayout(line);
    m_dryRunOffWarning = new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.dryRunOffWarning")),
                                           SettingsFonts::sized(this, 10), paletteColor(Palette::red()), section);
    m_dryRunOffWarning->setObjectName(QStringLiteral("sandbox-dry-run-off-warning"));
    m_dryRunOffWarning->setWordWrap(true);
    column->addWidget(m_dryRunOffWarning);
    return section;
}

QWidget *StreamRuleSandboxSheet::injectSection()
{
    auto *section = new QWidget;
    QVBoxLayout *column = sectionColumn(section);
    column->addWidget(sectionHeader(QStringLiteral("streamRuleSandbox.injectLogTitle"), QStringLiteral("streamRuleSandbox.injectLogSubtitle")));
    auto *line = row(6);
    m_logLine = new QLineEdit(section);
    m_logLine->setObjectName(QStringLiteral("sandbox-log-line"));
    m_logLine->setFont(SettingsFonts::mono(11));
    m_logLine->setPlaceholderText(localized(QStringLiteral("streamRuleSandbox.injectLogPlaceholder")));
    m_logLine->setAccessibleName(localized(QStringLiteral("streamRuleSandbox.injectLogTitle")));
    connect(m_logLine, &QLineEdit::textChanged, this, &StreamRuleSandboxSheet::refreshEnabled);
    m_logLine->installEventFilter(this);
    line->addWidget(m_logLine, 1);
    m_send = smallButton(localized(QStringLiteral("streamRuleSandbox.send")), section);
    m_send->setObjectName(QStringLiteral("sandbox-send"));
    connect(m_send, &QPushButton::clicked, this, &StreamRuleSandboxSheet::sendLogLine);
    line->addWidget(m_send);
    column->addLayout(line);

    auto *presets = new QVBoxLayout;
    presets->setSpacing(4);
    presets->addWidget(new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.presetsHeader")), SettingsFonts::sized(this, 9),
                                         SettingsLabel::tertiary(), section));
    QList<QWidget *> chips;
    const QColor grey = SystemColors::gray();
    for (qsizetype i = 0; i < presetLines().size(); ++i) {
        CapsuleButton::Look look{DynamicColor{grey, grey}, 0.15, SettingsLabel::primary()};
        auto *chip = new CapsuleButton({}, localized(QString::fromLatin1(presetKeys[i])), look);
        chip->setObjectName(QStringLiteral("sandbox-preset-") + QString::number(i));
        chip->setToolTip(presetLines().at(i));
        const QString presetLine = presetLines().at(i);
        connect(chip, &QAbstractButton::clicked, this, [this, presetLine] { applyPreset(presetLine); });
        chips << chip;
    }
    presets->addWidget(flowChips(chips, section));

    auto *quick = row(6);
    struct Quick {
        const char *name, *symbol, *text, *help;
        DynamicColor fill;
        SettingsLabel::ColorOf foreground;
        void (StreamRuleSandboxSheet::*action)();
    };
    const Quick quickActions[] = {
        {"sandbox-burst", "bolt.fill", "streamRuleSandbox.burstFiveErrors", "streamRuleSandbox.burstFiveErrorsHelp",
         Palette::red(), paletteColor(Palette::red()), &StreamRuleSandboxSheet::sendErrorBurst},
        {"sandbox-test-notification", "bell.fill", "streamRuleSandbox.testNotification",
         "streamRuleSandbox.testNotificationHelp", Palette::blue(), paletteColor(Palette::blue()),
         &StreamRuleSandboxSheet::sendTestNotification},
        {"sandbox-clear-notifications", "bell.slash", "streamRuleSandbox.clearNotifications",
         "streamRuleSandbox.clearNotificationsHelp", DynamicColor{grey, grey}, SettingsLabel::secondary(),
         &StreamRuleSandboxSheet::clearDeliveredNotifications},
    };
    for (const Quick &q : quickActions) {
        CapsuleButton::Look look{q.fill, 0.15, q.foreground, -1, 8, 3, 10, 9};
        auto *button = new CapsuleButton(QString::fromLatin1(q.symbol), localized(QString::fromLatin1(q.text)), look, section);
        button->setObjectName(QString::fromLatin1(q.name));
        button->setToolTip(localized(QString::fromLatin1(q.help)));
        connect(button, &QAbstractButton::clicked, this, q.action);
        quick->addWidget(button);
        if (q.action == &StreamRuleSandboxSheet::sendErrorBurst)
            m_burst = button;
    }
    quick->addStretch();
    presets->addLayout(quick);
    column->addLayout(presets);
    return section;
}

QWidget *StreamRuleSandboxSheet::healthSection()
{
    auto *section = new QWidget;
    QVBoxLayout *column = sectionColumn(section);
    column->addWidget(sectionHeader(QStringLiteral("streamRuleSandbox.simHealthCheckTitle"),
                                    QStringLiteral("streamRuleSandbox.simHealthCheckSubtitle")));
    auto *line = row(6);
    m_failures = new SmallStepper(
        3, 1, 20, 1, [](qint64 n) { return localized(QStringLiteral("streamRuleSandbox.consecutiveFailures"), {n}); },
        localized(QStringLiteral("streamRuleSandbox.simHealthCheckTitle")), section);
    m_failures->setObjectName(QStringLiteral("sandbox-failures"));
    line->addWidget(m_failures);
    line->addStretch();
    m_triggerHealth = smallButton(localized(QStringLiteral("streamRuleSandbox.trigger")), section);
    m_triggerHealth->setObjectName(QStringLiteral("sandbox-trigger-health"));
    m_triggerHealth->setAccessibleName(localized(QStringLiteral("streamRuleSandbox.trigger")) + QStringLiteral(": ")
                                       + localized(QStringLiteral("streamRuleSandbox.simHealthCheckTitle")));
    connect(m_triggerHealth, &QPushButton::clicked, this, &StreamRuleSandboxSheet::triggerHealthCheckFailures);
    line->addWidget(m_triggerHealth);
    column->addLayout(line);
    return section;
}

QWidget *StreamRuleSandboxSheet::exitSection()
{
    auto *section = new QWidget;
    QVBoxLayout *column = sectionColumn(section);
    column->addWidget(sectionHeader(QStringLiteral("streamRuleSandbox.simProcessExitTitle"),
                                    QStringLiteral("streamRuleSandbox.simProcessExitSubtitle")));
    auto *line = row(6);
    auto *label = new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.exitCode")), SettingsFonts::sized(this, 11),
                                    SettingsLabel::primary(), section);
    line->addWidget(label);
    m_exitCode = new QLineEdit(QString::number(m_processExitCode), section);
    m_exitCode->setObjectName(QStringLiteral("sandbox-exit-code"));
    m_exitCode->setPlaceholderText(QStringLiteral("1"));
    m_exitCode->setFixedWidth(60);
    m_exitCode->setFont(SettingsFonts::mono(11));
    m_exitCode->setValidator(new QIntValidator(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), m_exitCode));
    label->setBuddy(m_exitCode);
    m_exitCode->installEventFilter(this);
    connect(m_exitCode, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Text that is no whole number keeps the last code.
        bool ok = false;
        const qint32 code = text.toInt(&ok);
        if (ok)
            m_processExitCode = code;
    });
    line->addWidget(m_exitCode);
    line->addStretch();
    m_triggerExit = smallButton(localized(QStringLiteral("streamRuleSandbox.trigger")), section);
    m_triggerExit->setObjectName(QStringLiteral("sandbox-trigger-exit"));
    m_triggerExit->setAccessibleName(localized(QStringLiteral("streamRuleSandbox.trigger")) + QStringLiteral(": ")
                                     + localized(QStringLiteral("streamRuleSandbox.simProcessExitTitle")));
    connect(m_triggerExit, &QPushButton::clicked, this, &StreamRuleSandboxSheet::triggerProcessExit);
    line->addWidget(m_triggerExit);
    column->addLayout(line);
    return section;
}

QWidget *StreamRuleSandboxSheet::absenceSection()
{
    auto *section = new QWidget;
    QVBoxLayout *column = sectionColumn(section);
    column->addWidget(sectionHeader(QStringLiteral("streamRuleSandbox.forceAbsenceTitle"),
                                    QStringLiteral("streamRuleSandbox.forceAbsenceSubtitle")));
    auto *line = row(6);
    auto *note = new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.affectsAllAbsence")), SettingsFonts::sized(this, 10),
                                   SettingsLabel::secondary(), section);
    note->setWordWrap(true);
    line->addWidget(note, 1);
    auto *trigger = smallButton(localized(QStringLiteral("streamRuleSandbox.trigger")), section);
    trigger->setObjectName(QStringLiteral("sandbox-force-absence"));
    trigger->setAccessibleName(localized(QStringLiteral("streamRuleSandbox.trigger")) + QStringLiteral(": ")
                               + localized(QStringLiteral("streamRuleSandbox.forceAbsenceTitle")));
    connect(trigger, &QPushButton::clicked, this, &StreamRuleSandboxSheet::forceAbsence);
    line->addWidget(trigger);
    column->addLayout(line);
    return section;
}

QWidget *StreamRuleSandboxSheet::footer()
{
    auto *holder = new QWidget(this);
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(16, 10, 16, 10);
    auto *note = new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.footerNote")), SettingsFonts::sized(this, 10),
                                   SettingsLabel::tertiary(), holder);
    note->setWordWrap(true);
    line->addWidget(note, 1);
    auto *done = new QPushButton(localized(QStringLiteral("common.done")), holder);
    done->setObjectName(QStringLiteral("sandbox-done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    line->addWidget(done);
    return holder;
}

void StreamRuleSandboxSheet::refreshCounts()
{
    qint64 enabled = 0;
    const RecordList<StreamRule> &rules = m_context.state->config().streamRules();
    for (const StreamRule &rule : rules)
        enabled += rule.enabled ? 1 : 0;
    m_count->setText(localized(QStringLiteral("streamRuleSandbox.rulesEnabledCount"), {enabled, qint64(rules.size())}));
}

void StreamRuleSandboxSheet::refreshTargets()
{
    const RecordList<ServiceConfig> &services = m_context.state->config().services();
    m_target->clear();
    for (const ServiceConfig &service : services)
        m_target->addItem(service.iconEmoji + QLatin1Char(' ') + service.name, service.id);
    // The chosen one, else the first; a chosen service that went shows none.
    const QUuid shown = m_selectedServiceId.value_or(services.isEmpty() ? QUuid() : services.at(0).id);
    m_target->setCurrentIndex(m_target->findData(shown));
    m_target->setVisible(!services.isEmpty());
    m_noServices->setVisible(services.isEmpty());
    refreshEnabled();
}

void StreamRuleSandboxSheet::refreshDryRun()
{
    const bool on = dryRun();
    {
        const QSignalBlocker quiet(m_dryRunSwitch);
        m_dryRunSwitch->setChecked(on);
    }
    m_dryRunSwitch->setSymbol(on ? QStringLiteral("shield.lefthalf.filled") : QStringLiteral("shield.slash"), 11,
                              on ? Palette::amber() : Palette::red());
    m_dryRunHint->setText(localized(on ? QStringLiteral("streamRuleSandbox.dryRunHintOn") : QStringLiteral("streamRuleSandbox.dryRunHintOff")));
    m_dryRunHint->setColor(on ? SettingsLabel::secondary() : paletteColor(Palette::red()));
    m_dryRunBox->setTint(on ? Palette::amber() : Palette::red());
    m_dryRunOffWarning->setVisible(!on);
}

void StreamRuleSandboxSheet::refreshSuite()
{
    const bool running = isRunningSuite();
    m_runSuite->setText(localized(running ? QStringLiteral("streamRuleSandbox.running") : QStringLiteral("streamRuleSandbox.runAll")));
    m_runSuite->setAccessibleName(m_runSuite->text());
    m_runSuite->setSymbol(running ? QStringLiteral("arrow.clockwise") : QStringLiteral("play.circle.fill"));
    m_progress->setText(m_suiteProgress);
    m_progress->setVisible(running);
    refreshEnabled();
}

void StreamRuleSandboxSheet::refreshEnabled()
{
    const bool target = selectedService().has_value();
    m_send->setEnabled(target && !trimmedBlanks(m_logLine->text()).isEmpty());
    m_burst->setEnabled(target);
    m_triggerHealth->setEnabled(target);
    m_triggerExit->setEnabled(target);
    m_runSuite->setEnabled(target && !isRunningSuite());
}

void StreamRuleSandboxSheet::sendLogLine()
{
    const std::optional<ServiceConfig> target = selectedService();
    if (!target || !m_context.ruleEngine)
        return;
    const QString line = trimmedBlanks(m_logLine->text());
    if (line.isEmpty())
        return;
    m_context.ruleEngine->evaluateLogLine(line, target->id, true, dryRun());
    m_logLine->clear();
}

void StreamRuleSandboxSheet::applyPreset(const QString &line)
{
    m_logLine->setText(line);
}

void StreamRuleSandboxSheet::sendErrorBurst()
{
    const std::optional<ServiceConfig> target = selectedService();
    if (!target || !m_context.ruleEngine)
        return;
    for (int i = 1; i <= 5; ++i) {
        m_context.ruleEngine->evaluateLogLine(QStringLiteral("Error: synthetic burst error #%1 for testing Error Spike").arg(i),
                                              target->id, true, dryRun());
    }
}

void StreamRuleSandboxSheet::sendTestNotification()
{
    // A fresh service each time: it asks the server again first.
    DazivNotificationService notifications(m_bus);
    notifications.send(localized(QStringLiteral("notification.testTitle")), localized(QStringLiteral("notification.testBody")),
                       QStringLiteral("zorla-stack-test"));
}

void StreamRuleSandboxSheet::clearDeliveredNotifications()
{
    DesktopNotifications(m_bus).closeAllPosted({});
    Diagnostics::console(u"Notifications", QStringLiteral("cleared all delivered notifications"));
}

void StreamRuleSandboxSheet::triggerHealthCheckFailures()
{
    const std::optional<ServiceConfig> target = selectedService();
    if (!target || !m_context.ruleEngine)
        return;
    m_context.ruleEngine->evaluateHealthCheckFailure(target->id, m_failures->value(), true, dryRun());
}

void StreamRuleSandboxSheet::triggerProcessExit()
{
    const std::optional<ServiceConfig> target = selectedService();
    if (!target || !m_context.ruleEngine)
        return;
    m_context.ruleEngine->evaluateProcessExit(target->id, m_processExitCode, true, dryRun());
}

void StreamRuleSandboxSheet::forceAbsence()
{
    if (m_context.ruleEngine)
        m_context.ruleEngine->simulateAbsence(true, dryRun());
}

void StreamRuleSandboxSheet::runGuidedSuite()
{
    const std::optional<ServiceConfig> target = selectedService();
    if (!target || !m_context.ruleEngine || isRunningSuite())
        return;
    m_run = GuidedSuiteRun::start(m_context.ruleEngine, target->id, &StreamRuleSandboxSheet::dryRun, m_suiteTiming, m_bus);
    // Bound to this sheet: a closed sheet hears nothing more of the run,
    // which goes on to its end.
    connect(m_run, &GuidedSuiteRun::progress, this, [this](const QString &text) {
        m_suiteProgress = text;
        refreshSuite();
    });
    connect(m_run, &GuidedSuiteRun::finished, this, [this] {
        m_run = nullptr;
        m_suiteProgress.clear();
        refreshSuite();
    });
    m_suiteProgress = localized(GuidedSuiteRun::stepKeys().constFirst());
    refreshSuite();
}
