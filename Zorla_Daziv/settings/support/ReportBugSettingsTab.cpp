/*
 * Builds the bug-report pane top to bottom and keeps its controls consistent through refresh(),
 * which each edit, switch toggle and category change calls. submit() turns the form into a
 * SendEmailRequest for the support service in the context, and handleResult() then shows the sent
 * alert, whose closing clears the form, or the failure alert. The failure alert's Retry calls
 * submit() again and its mail button calls sendViaMail(). That path builds a mail body, saves an
 * oversized bundle to a file, hands a mailto link to MailHandoff and reports through
 * mailHandedOver. m_isSubmitting and m_mailing keep Send disabled while either is under way.
 */
#include "settings/support/ReportBugSettingsTab.h"

#include "l10n/TextLookup.h"
#include "platform/Diagnostics.h"
#include "platform/HorizontalSpace.h"
#include "platform/MailHandoff.h"
#include "settings/SettingsField.h"
#include "settings/SettingsLabel.h"
#include "settings/SettingsSection.h"
#include "settings/general/AppVersion.h"
#include "settings/support/DiagnosticBundlePreviewSheet.h"
#include "support/DiagnosticBundle.h"
#include "support/SupportEmailService.h"
#include "widgets/Palette.h"
#include "widgets/SegmentedPicker.h"
#include "widgets/SwitchToggle.h"
#include "widgets/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using BugReport::IssueCategory;

namespace {

constexpr int editorPixelSize = 12;
// Minimum editor heights in pixels; ReportEditor also asks for exactly this height, so the editors
// start at these sizes.
constexpr int descriptionMinimumHeight = 100;
constexpr int stepsMinimumHeight = 80;

// A report's text field: as high as asked when the pane has room to spare,
// scrolling inside once the text is longer.
class ReportEditor : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

    // Keeps the base width but asks only for the minimum height, so an empty editor starts at 100
    // (description) or 80 (steps) pixels rather than at the base class's default height.
    QSize sizeHint() const override { return {QPlainTextEdit::sizeHint().width(), minimumHeight()}; }
};

// A text editor's frame: a thin rounded outline in the secondary colour, a
// ring in the accent colour while the editor has the focus, as a line edit
// shows it.
class EditorOutline : public QWidget
{
public:
    explicit EditorOutline(QWidget *parent)
        : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        // The 2-pixel margin leaves room around the editor for the 1.5-pixel focus ring painted in
        // paintEvent.
        layout->setContentsMargins(2, 2, 2, 2);
    }

    void setEditor(QWidget *editor)
    {
        m_editor = editor;
        // The outline watches the editor's focus, because the ring depends on the editor's focus
        // and not on the outline's own.
        editor->installEventFilter(this);
        layout()->addWidget(editor);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only focus changes trigger a repaint. The event is then passed on unchanged, so the
        // editor still handles it.
        if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset puts a 1-pixel antialiased stroke on pixel centres. The fill uses
        // the same shape, so the base colour never shows outside the outline.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.fillPath(shape, palette().color(QPalette::Base));
        if (m_editor && m_editor->hasFocus()) {
            painter.setPen(QPen(SystemColors::accent(palette()), 1.5));
            // The ring is inset by 0.75, half its 1.5 width, so it stays inside the widget. The
            // early return skips the plain outline.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
            return;
        }
        QColor stroke = SystemColors::secondary(palette());
        stroke.setAlphaF(0.3f);
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(shape);
    }

private:
    QWidget *m_editor = nullptr;
};

// The same facts, with the app's version and build, feed both the bundle and the system
// information of the mail fallback.
DiagnosticBundle::SystemFacts systemFacts()
{
    return DiagnosticBundle::SystemFacts::current(appVersionString(), appBuildString());
}

} // namespace

ReportBugSettingsTab::ReportBugSettingsTab(const SettingsContext &context, QWidget *parent)
    : SettingsPane(parent)
    , m_context(context)
    , m_mailPatience(MailHandoff::defaultPatience)
{
    setObjectName(QStringLiteral("report-bug"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(headerBlock());
    column->addWidget(contactSection());
    column->addWidget(issueTypeSection());
    column->addWidget(descriptionSection());
    column->addWidget(stepsSection());
    column->addWidget(diagnosticsSection());
    column->addLayout(sendRow());
    column->addStretch();
    // Must run after every section is built, since refresh() touches m_send, m_spinner,
    // m_stepsSection and m_previewButton, which stay null until their builders run.
    refresh();
}

QWidget *ReportBugSettingsTab::headerBlock()
{
    auto *block = new QWidget(this);
    auto *lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    QFont title = SettingsFonts::title2(this);
    title.setBold(true);
    lines->addWidget(new SettingsLabel(localized(QStringLiteral("reportBug.headline")), title, SettingsLabel::primary(), block));
    auto *subtitle = new SettingsLabel(localized(QStringLiteral("reportBug.subtitle")), SettingsFonts::sized(this, 12),
                                       SettingsLabel::secondary(), block);
    subtitle->setWordWrap(true);
    lines->addWidget(subtitle);
    return block;
}

SettingsSection *ReportBugSettingsTab::contactSection()
{
    auto *section = new SettingsSection(localized(QStringLiteral("reportBug.contactInfo")), this);
    m_name = new QLineEdit(section);
    m_name->setObjectName(QStringLiteral("report-name"));
    m_name->setPlaceholderText(localized(QStringLiteral("reportBug.namePlaceholder")));
    connect(m_name, &QLineEdit::textChanged, this, &ReportBugSettingsTab::refresh);
    // The " *" marks a required field; canSubmit needs both name and email.
    section->addWidget(new SettingsField(localized(QStringLiteral("reportBug.name")) + QStringLiteral(" *"), m_name, section));
    m_email = new QLineEdit(section);
    m_email->setObjectName(QStringLiteral("report-email"));
    m_email->setPlaceholderText(localized(QStringLiteral("reportBug.emailPlaceholder")));
    connect(m_email, &QLineEdit::textChanged, this, &ReportBugSettingsTab::refresh);
    section->addWidget(new SettingsField(localized(QStringLiteral("reportBug.email")) + QStringLiteral(" *"), m_email, section));
    return section;
}

SettingsSection *ReportBugSettingsTab::issueTypeSection()
{
    const QString header = localized(QStringLiteral("reportBug.issueType"));
    auto *section = new SettingsSection(header, this);
    QList<SegmentedPicker::Option> options;
    for (IssueCategory category : BugReport::allCategories())
        options.append({BugReport::title(category), BugReport::rawValue(category)});
    m_picker = new SegmentedPicker(options, 520, section);
    m_picker->setObjectName(QStringLiteral("report-category"));
    m_picker->setAccessibleName(header);
    // The picker starts on m_category, which is bug until a segment is picked.
    m_picker->setCurrentValue(BugReport::rawValue(m_category));
    for (QPushButton *segment : m_picker->segments())
        segment->setAccessibleDescription(header);
    tintCategorySymbols();
    connect(m_picker, &SegmentedPicker::activated, this, [this](const QVariant &raw) {
        // A raw value that matches no category falls back to bug instead of keeping the old
        // category.
        m_category = BugReport::categoryFromRawValue(raw.toString()).value_or(IssueCategory::bug);
        refresh();
    });
    section->addWidget(m_picker);
    return section;
}

QPlainTextEdit *ReportBugSettingsTab::editor(const QString &name, int minimumHeight, SettingsSection *section)
{
    auto *outline = new EditorOutline(section);
    auto *text = new ReportEditor(outline);
    text->setFrameShape(QFrame::NoFrame);
    text->setFont(SettingsFonts::sized(this, editorPixelSize));
    text->setMinimumHeight(minimumHeight);
    text->setAccessibleName(name);
    // Tab moves on, so the form works from the keyboard alone.
    text->setTabChangesFocus(true);
    outline->setEditor(text);
    section->addWidget(outline);
    // Each keystroke refreshes, so Send becomes enabled as soon as canSubmit holds.
    connect(text, &QPlainTextEdit::textChanged, this, &ReportBugSettingsTab::refresh);
    return text;
}

SettingsSection *ReportBugSettingsTab::descriptionSection()
{
    const QString name = localized(QStringLiteral("reportBug.description"));
    // Only the section title carries " *"; the editor's accessible name stays the plain title.
    auto *section = new SettingsSection(name + QStringLiteral(" *"), this);
    m_description = editor(name, descriptionMinimumHeight, section);
    m_description->setObjectName(QStringLiteral("report-description"));
    auto *hint = new SettingsLabel(localized(QStringLiteral("reportBug.descriptionPlaceholder")),
                                   SettingsFonts::caption(this), SettingsLabel::tertiary(), section);
    hint->setWordWrap(true);
    m_description->setAccessibleDescription(hint->text());
    section->addWidget(hint);
    return section;
}

SettingsSection *ReportBugSettingsTab::stepsSection()
{
    const QString name = localized(QStringLiteral("reportBug.stepsToReproduce"));
    m_stepsSection = new SettingsSection(
        name + QStringLiteral(" (") + localized(QStringLiteral("reportBug.optional")).toLower() + QLatin1Char(')'), this);
    m_steps = editor(name, stepsMinimumHeight, m_stepsSection);
    m_steps->setObjectName(QStringLiteral("report-steps"));
    auto *hint = new SettingsLabel(localized(QStringLiteral("reportBug.stepsPlaceholder")), SettingsFonts::mono(10),
                                   SettingsLabel::tertiary(), m_stepsSection);
    hint->setWordWrap(true);
    m_steps->setAccessibleDescription(hint->text());
    m_stepsSection->addWidget(hint);
    return m_stepsSection;
}

SettingsSection *ReportBugSettingsTab::diagnosticsSection()
{
    auto *section = new SettingsSection({}, this);
    m_diagnostics = new SwitchToggle(localized(QStringLiteral("reportBug.includeDiagnostics")), section);
    m_diagnostics->setObjectName(QStringLiteral("report-diagnostics"));
    // Starts checked, like Report's includeDiagnostics default.
    m_diagnostics->setChecked(true);
    connect(m_diagnostics, &QAbstractButton::toggled, this, &ReportBugSettingsTab::refresh);
    section->addWidget(m_diagnostics);
    auto *help = new SettingsLabel(localized(QStringLiteral("reportBug.diagnosticsHelp")), SettingsFonts::caption(this),
                                   SettingsLabel::secondary(), section);
    help->setWordWrap(true);
    m_diagnostics->setAccessibleDescription(help->text());
    section->addWidget(help);
    m_previewButton = new QPushButton(localized(QStringLiteral("reportBug.previewDiagnostics")), section);
    m_previewButton->setObjectName(QStringLiteral("report-preview"));
    m_previewButton->setFont(SettingsFonts::sized(this, 11));
    m_previewButton->setAutoDefault(false);
    connect(m_previewButton, &QPushButton::clicked, this, &ReportBugSettingsTab::presentPreview);
    // Added straight to the content layout with left alignment, so the button keeps its own width
    // instead of filling the row.
    section->content()->addWidget(m_previewButton, 0, Qt::AlignLeft);
    return section;
}

QLayout *ReportBugSettingsTab::sendRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addStretch();
    m_spinner = new QProgressBar(this);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator rather than a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 8);
    m_spinner->setAccessibleName(localized(QStringLiteral("reportBug.sending")));
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_send = new QPushButton(this);
    m_send->setObjectName(QStringLiteral("report-send"));
    // As the default button, Send takes Return whenever it is enabled.
    m_send->setDefault(true);
    connect(m_send, &QPushButton::clicked, this, &ReportBugSettingsTab::submit);
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    return row;
}

void ReportBugSettingsTab::changeEvent(QEvent *event)
{
    SettingsPane::changeEvent(event);
    // m_picker is checked because a palette change can arrive before issueTypeSection() has
    // created it.
    if (event->type() == QEvent::PaletteChange && m_picker)
        tintCategorySymbols();
}

void ReportBugSettingsTab::tintCategorySymbols()
{
    const QList<QPushButton *> segments = m_picker->segments();
    const QList<IssueCategory> categories = BugReport::allCategories();
    // Bounded by both counts, so segments and categories are paired by position and a mismatch
    // never reads past either list.
    for (qsizetype i = 0; i < segments.size() && i < categories.size(); ++i)
        segments.at(i)->setIcon(SymbolIcon::icon(BugReport::symbol(categories.at(i)), SystemColors::primary(palette())));
}

BugReport::Report ReportBugSettingsTab::report() const
{
    BugReport::Report report;
    report.category = m_category;
    report.userName = m_name->text();
    report.userEmail = m_email->text();
    report.descriptionText = m_description->toPlainText();
    report.stepsText = m_steps->toPlainText();
    report.includeDiagnostics = m_diagnostics->isChecked();
    return report;
}

void ReportBugSettingsTab::refresh()
{
    // Handing the report to a mail program can take a few seconds too; no
    // second report starts meanwhile.
    m_send->setEnabled(BugReport::canSubmit(report()) && !m_isSubmitting && !m_mailing);
    // The label says sending only for a direct send; during a mail handoff only the spinner shows.
    m_send->setText(localized(m_isSubmitting ? QStringLiteral("reportBug.sending") : QStringLiteral("reportBug.send")));
    m_spinner->setVisible(m_isSubmitting || m_mailing);
    // Steps typed for a bug stay in the hidden field and come back with it.
    m_stepsSection->setVisible(m_category == IssueCategory::bug);
    // The preview button is shown only while the bundle would go along.
    m_previewButton->setVisible(m_diagnostics->isChecked());
}

QString ReportBugSettingsTab::bundle() const
{
    // An empty bundle when the context has no state.
    return m_context.state ? DiagnosticBundle::build(*m_context.state, systemFacts()) : QString();
}

QString ReportBugSettingsTab::systemInfo() const
{
    return DiagnosticBundle::systemInfo(systemFacts());
}

void ReportBugSettingsTab::submit()
{
    if (m_isSubmitting)
        return;
    m_isSubmitting = true;
    // Cleared so that the sent alert after a direct send shows the normal message, not the
    // fallback one.
    m_usedFallback = false;
    // Runs before the request is built, so Send is already disabled and the spinner showing.
    refresh();
    const BugReport::Report current = report();
    SupportEmailService::SendEmailRequest request;
    // The service gets the name and address trimmed of horizontal space; canSubmit checked the
    // address as typed.
    request.name = HorizontalSpace::trimmed(current.userName);
    request.email = HorizontalSpace::trimmed(current.userEmail);
    request.reason = BugReport::subject(current.category, appVersionString());
    request.message = BugReport::composeMessage(current);
    if (current.includeDiagnostics)
        request.diagnosticInfo = bundle();
    if (!m_context.supportEmail) {
        // No service in this build: it fails as one without a login would.
        QTimer::singleShot(0, this, [this] {
            handleResult(SupportEmailService::SendEmailError::notAuthenticated().localizedDescription());
        });
        return;
    }
    m_context.supportEmail->sendEmail(request, this, [this](const SupportEmailService::Outcome &outcome) {
        // No error means success (nullopt); an error becomes its localised description for the
        // failure alert.
        handleResult(outcome.error ? std::optional<QString>(outcome.error->localizedDescription()) : std::nullopt);
    });
}

void ReportBugSettingsTab::handleResult(const std::optional<QString> &error)
{
    // The flag is cleared before any alert, so refresh() re-enables Send, given canSubmit,
    // whichever alert follows.
    m_isSubmitting = false;
    refresh();
    if (error)
        showFailure(*error);
    else
        showSent();
}

void ReportBugSettingsTab::showSent()
{
    const QString title = localized(QStringLiteral("reportBug.sent"));
    auto *alert = new QMessageBox(QMessageBox::Information, title, title, QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("report-sent-alert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(localized(m_usedFallback ? QStringLiteral("reportBug.fallbackMessage")
                                                       : QStringLiteral("reportBug.sentMessage")));
    QPushButton *ok = alert->addButton(localized(QStringLiteral("common.ok")), QMessageBox::RejectRole);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    // Deleted on close; the QPointer in m_successAlert then reads null, so successAlert() returns
    // nullptr.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Every way out of the alert is its one button.
    connect(alert, &QDialog::finished, this, &ReportBugSettingsTab::resetAfterSend);
    m_successAlert = alert;
    alert->open();
}

void ReportBugSettingsTab::showFailure(const QString &message)
{
    // Kept for errorMessage() after the alert is gone.
    m_errorMessage = message;
    const QString title = localized(QStringLiteral("reportBug.failedToSend"));
    auto *alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("report-failed-alert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(message);
    QPushButton *retry = alert->addButton(localized(QStringLiteral("common.retry")), QMessageBox::AcceptRole);
    retry->setObjectName(QStringLiteral("report-retry"));
    QPushButton *mail = alert->addButton(localized(QStringLiteral("reportBug.useMailInstead")), QMessageBox::ActionRole);
    mail->setObjectName(QStringLiteral("report-use-mail"));
    QPushButton *cancel = alert->addButton(localized(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("report-cancel"));
    alert->setDefaultButton(retry);
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Retry sends again and the mail button starts the fallback; Cancel or Escape does nothing, so
    // the form keeps what was typed.
    connect(alert, &QDialog::finished, this, [this, alert, retry, mail] {
        if (alert->clickedButton() == retry)
            submit();
        else if (alert->clickedButton() == mail)
            sendViaMail();
    });
    m_errorAlert = alert;
    alert->open();
}

void ReportBugSettingsTab::resetAfterSend()
{
    // Only the description, the steps and the category are reset; the name, the address and the
    // diagnostics switch carry over to the next report.
    m_description->clear();
    m_steps->clear();
    m_category = IssueCategory::bug;
    // Setting m_category alone does not move the picker, so its selection is set to match.
    m_picker->setCurrentValue(BugReport::rawValue(m_category));
    refresh();
}

void ReportBugSettingsTab::sendViaMail()
{
    if (m_mailing)
        return;
    const BugReport::Report current = report();
    std::optional<QString> inlineBundle;
    // inlineBundle is set only with diagnostics on, and the dereference below relies on tooLong
    // being set only when a bundle did not fit.
    if (current.includeDiagnostics)
        inlineBundle = bundle();
    bool tooLong = false;
    QString body = BugReport::mailBody(current, systemInfo(), inlineBundle, &tooLong);
    if (tooLong) {
        // Too long for a mail: the bundle goes into a file the user attaches.
        const QString folder = DiagnosticBundle::downloadsFolder();
        const std::optional<QString> path =
            folder.isEmpty() ? std::nullopt
                             : DiagnosticBundle::saveToFolder(*inlineBundle, folder, QDateTime::currentDateTime());
        if (path) {
            body += BugReport::savedNote(*path);
            if (m_context.revealFile)
                m_context.revealFile(*path);
        }
    }
    const std::optional<QString> url =
        MailHandoff::mailtoURL(m_context.supportAddress, BugReport::subject(current.category, appVersionString()), body);
    // No URL means no support address; the failure alert is shown and m_mailing is never set.
    if (!url) {
        Diagnostics::log(u"Support", QStringLiteral("no support mail address in the deployment; the mail fallback cannot send"));
        showFailure(localized(QStringLiteral("reportBug.mailFailed")));
        return;
    }
    // Set before the handoff starts, so refresh() disables Send and shows the spinner until the
    // callback runs.
    m_mailing = true;
    refresh();
    MailHandoff::open(
        *url, this,
        [this](bool taken) {
            // Cleared before the signal and the alerts, so listeners and the next Retry see the
            // pane as idle.
            m_mailing = false;
            refresh();
            Q_EMIT mailHandedOver(taken);
            if (!taken) {
                // Nothing took the message: the report stays as typed.
                showFailure(localized(QStringLiteral("reportBug.mailFailed")));
                return;
            }
            // Makes the sent alert show the fallback message; closing it clears the form as a
            // direct send would.
            m_usedFallback = true;
            showSent();
        },
        m_mailPatience);
}

void ReportBugSettingsTab::presentPreview()
{
    // Closes any earlier sheet first; m_preview reads null once a closed sheet has been deleted.
    if (m_preview)
        m_preview->close();
    // Builds the bundle now, so the preview shows the state at this moment rather than when the
    // pane was built.
    auto *sheet = new DiagnosticBundlePreviewSheet(bundle(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_preview = sheet;
    sheet->open();
}
