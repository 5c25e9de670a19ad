#pragma once

#include "runtime/DazivNotificationService.h"
#include "settings/SettingsContext.h"
#include "settings/rules/sandbox/GuidedSuiteRun.h"
#include "state/ServiceConfig.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class CapsuleButton;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SandboxActivityPanel;
class SettingsLabel;
class SmallStepper;
class SwitchToggle;
class TintedBox;

// The rule sandbox, a sheet of the settings window at a fixed 820 × 720:
// a place to try the rules on made-up events before trusting them with real
// services. Left, the controls: dry run, the target service, the guided
// suite and the events to inject; right, the engine's activity. Each time it
// comes on screen it picks a target and asks for the notification status.
class StreamRuleSandboxSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 820;
    static constexpr int sheetHeight = 720;

    // `bus` carries the notifications: the session bus unless a test has its own.
    StreamRuleSandboxSheet(const SettingsContext &context, QWidget *parent = nullptr,
                           QDBusConnection bus = QDBusConnection::sessionBus());

    // The stored switch (on when never set).
    static bool dryRun();
    void setDryRun(bool on);

    // The target: the chosen service while it exists, else the first one.
    std::optional<ServiceConfig> selectedService() const;

    void sendLogLine();
    void applyPreset(const QString &line);
    void sendErrorBurst();
    void sendTestNotification();
    void clearDeliveredNotifications();
    void triggerHealthCheckFailures();
    void triggerProcessExit();
    void forceAbsence();
    void runGuidedSuite();
    void refreshNotificationStatus();
    void openNotificationSettings();

    DazivNotificationService::AuthorizationStatus notificationStatus() const { return m_notificationStatus; }
    bool isRunningSuite() const { return m_run != nullptr; }
    // The guided suite's pauses (0.8 s and 0.6 s).
    void setSuiteTiming(GuidedSuiteRun::Timing timing) { m_suiteTiming = timing; }
    SandboxActivityPanel *activityPanel() const { return m_activity; }

    // The preset chips' lines, in order.
    static const QStringList &presetLines();

Q_SIGNALS:
    void appeared();
    void notificationStatusChanged();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handleAppear();
    QWidget *header();
    QWidget *banner();
    QWidget *controls();
    QWidget *footer();
    QWidget *introSection();
    QWidget *targetSection();
    QWidget *suiteSection();
    QWidget *injectSection();
    QWidget *healthSection();
    QWidget *exitSection();
    QWidget *absenceSection();
    QWidget *sectionHeader(const QString &titleKey, const QString &subtitleKey);
    void refreshCounts();
    void refreshTargets();
    void refreshDryRun();
    void refreshSuite();
    void refreshEnabled();

    SettingsContext m_context;
    QDBusConnection m_bus;
    std::optional<QUuid> m_selectedServiceId;
    DazivNotificationService::AuthorizationStatus m_notificationStatus;
    QPointer<GuidedSuiteRun> m_run;
    GuidedSuiteRun::Timing m_suiteTiming;
    QString m_suiteProgress;

    SettingsLabel *m_count = nullptr;
    QWidget *m_banner = nullptr;
    QWidget *m_bannerDivider = nullptr;
    TintedBox *m_dryRunBox = nullptr;
    SwitchToggle *m_dryRunSwitch = nullptr;
    SettingsLabel *m_dryRunHint = nullptr;
    QComboBox *m_target = nullptr;
    SettingsLabel *m_noServices = nullptr;
    CapsuleButton *m_runSuite = nullptr;
    SettingsLabel *m_progress = nullptr;
    SettingsLabel *m_dryRunOffWarning = nullptr;
    QLineEdit *m_logLine = nullptr;
    QPushButton *m_send = nullptr;
    CapsuleButton *m_burst = nullptr;
    SmallStepper *m_failures = nullptr;
    QPushButton *m_triggerHealth = nullptr;
    QLineEdit *m_exitCode = nullptr;
    qint32 m_processExitCode = 1;
    QPushButton *m_triggerExit = nullptr;
    SandboxActivityPanel *m_activity = nullptr;
};
