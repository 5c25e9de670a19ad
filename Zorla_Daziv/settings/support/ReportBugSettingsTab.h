#pragma once

#include "settings/SettingsContext.h"
#include "settings/SettingsPane.h"
#include "settings/support/BugReport.h"
#include "settings/support/DiagnosticBundlePreviewSheet.h"

#include <QMessageBox>
#include <QPointer>

#include <chrono>

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class SegmentedPicker;
class SettingsSection;
class SwitchToggle;

// The bug-report pane: contact, issue type, description, steps for a bug,
// whether the diagnostic bundle goes along (with its preview), and Send.
// A failed send offers Retry and the mail fallback, which puts the report
// into a new message to the support team (the bundle inline, or saved to
// the Downloads folder and shown when the mail would be too long).
class ReportBugSettingsTab : public SettingsPane
{
    Q_OBJECT
public:
    explicit ReportBugSettingsTab(const SettingsContext &context, QWidget *parent = nullptr);

    // The report as typed so far.
    BugReport::Report report() const;
    bool isSubmitting() const { return m_isSubmitting; }
    bool usedFallback() const { return m_usedFallback; }
    QString errorMessage() const { return m_errorMessage; }

    // Sends the report; does nothing while a send is under way.
    void submit();
    // The mail fallback, offered by the failure alert.
    void sendViaMail();
    // Opens the preview with the bundle as it is now.
    void presentPreview();

    QPushButton *sendButton() const { return m_send; }
    DiagnosticBundlePreviewSheet *presentedPreview() const { return m_preview.data(); }
    QMessageBox *successAlert() const { return m_successAlert.data(); }
    QMessageBox *errorAlert() const { return m_errorAlert.data(); }

Q_SIGNALS:
    // The mail fallback finished handing over; true when a mail program took
    // the message.
    void mailHandedOver(bool taken);

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *headerBlock();
    SettingsSection *contactSection();
    SettingsSection *issueTypeSection();
    SettingsSection *descriptionSection();
    SettingsSection *stepsSection();
    SettingsSection *diagnosticsSection();
    QLayout *sendRow();
    QPlainTextEdit *editor(const QString &name, int minimumHeight, SettingsSection *section);
    void tintCategorySymbols();
    void refresh();

    QString bundle() const;
    QString systemInfo() const;
    void handleResult(const std::optional<QString> &error);
    void showSent();
    void showFailure(const QString &message);
    void resetAfterSend();

    SettingsContext m_context;
    BugReport::IssueCategory m_category = BugReport::IssueCategory::bug;
    bool m_isSubmitting = false;
    bool m_usedFallback = false;
    bool m_mailing = false;
    QString m_errorMessage;
    std::chrono::milliseconds m_mailPatience;

    QLineEdit *m_name = nullptr;
    QLineEdit *m_email = nullptr;
    SegmentedPicker *m_picker = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QPlainTextEdit *m_steps = nullptr;
    SettingsSection *m_stepsSection = nullptr;
    SwitchToggle *m_diagnostics = nullptr;
    QPushButton *m_previewButton = nullptr;
    QProgressBar *m_spinner = nullptr;
    QPushButton *m_send = nullptr;
    QPointer<DiagnosticBundlePreviewSheet> m_preview;
    QPointer<QMessageBox> m_successAlert;
    QPointer<QMessageBox> m_errorAlert;
};
