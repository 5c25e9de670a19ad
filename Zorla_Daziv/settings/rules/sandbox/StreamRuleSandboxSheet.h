#pragma once

#include "runtime/DazivNotificationService.h"
#include "settings/SettingsContext.h"
#include "settings/rules/sandbox/GuidedSuiteRun.h"
#include "settings/rules/sandbox/SandboxDryRunBox.h"
#include "state/ServiceConfig.h"

#include <QDialog>

#include <optional>

class SandboxActivityPanel;
class SandboxEventDriver;
class SandboxLogLineSection;
class SandboxNotifications;
class SandboxTargetPicker;

// The rule sandbox, a sheet of the settings window at a fixed 820 × 720:
// a place to try the rules on made-up events before trusting them with real
// services. Left, the controls: dry run, the target service, the guided
// suite and the events to inject; right, the engine's activity. Each time it
// comes on screen it picks a target and asks for the notification status.
// The sheet puts its parts together; each does its one job.
class StreamRuleSandboxSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 820;
    static constexpr int sheetHeight = 720;

    // The notifications go through the context's poster.
    explicit StreamRuleSandboxSheet(const SettingsContext &context, QWidget *parent = nullptr);

    // The stored switch (on when never set).
    static bool dryRun() { return SandboxDryRunBox::isOn(); }
    // The preset chips' lines, in order.
    static const QStringList &presetLines();

    // The target: the chosen service while it exists, else the first one.
    std::optional<ServiceConfig> selectedService() const;
    void applyPreset(const QString &line);
    void sendLogLine();
    DazivNotificationService::Server notificationServer() const;
    bool isRunningSuite() const;
    // The guided suite's pauses (0.8 s and 0.6 s).
    void setSuiteTiming(GuidedSuiteRun::Timing timing);
    SandboxActivityPanel *activityPanel() const { return m_activity; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *controls();
    QWidget *activity(QWidget *parent);
    QWidget *footer();

    SettingsContext m_context;
    SandboxNotifications *m_notifications;
    SandboxEventDriver *m_driver;
    SandboxTargetPicker *m_target = nullptr;
    SandboxLogLineSection *m_logLine = nullptr;
    SandboxActivityPanel *m_activity = nullptr;
};
