/*
 * Shows a diagnostic bundle in a fixed-size dialog: a header row with the elided title, Copy and
 * Close, a divider, then a read-only monospace view of the whole text. Copy puts the text given at
 * construction on the clipboard and triggers the CopyConfirmation, whose changed signal reaches
 * showCopyState to swap Copy's label and back. Close accepts the dialog and starts out with the
 * focus, so Return always closes it.
 */
#include "settings/support/DiagnosticBundlePreviewSheet.h"

#include "l10n/TextLookup.h"
#include "settings/CopyConfirmation.h"
#include "settings/SettingsLabel.h"
#include "widgets/Divider.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int padding = 12;
constexpr int textPixelSize = 11;

} // namespace

DiagnosticBundlePreviewSheet::DiagnosticBundlePreviewSheet(const QString &bundleText, QWidget *parent)
    : QDialog(parent)
    , m_bundleText(bundleText)
    , m_confirmation(new CopyConfirmation(this))
{
    const QString title = localized(QStringLiteral("reportBug.diagnosticTitle"));
    setWindowTitle(title);
    setObjectName(QStringLiteral("diagnostic-preview"));
    setFixedSize(sheetWidth, sheetHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(padding, padding, padding, padding);
    header->setSpacing(8);
    // Stretch 1 and elision let a long localised title shrink instead of pushing the two buttons
    // off the row.
    auto *heading = new SettingsLabel(title, SettingsFonts::headline(this), SettingsLabel::primary(), this);
    heading->setElided(true);
    header->addWidget(heading, 1);
    m_copy = new QPushButton(localized(QStringLiteral("reportBug.copyToClipboard")), this);
    m_copy->setObjectName(QStringLiteral("diagnostic-preview-copy"));
    // Return stays with Close wherever the focus is.
    m_copy->setAutoDefault(false);
    connect(m_copy, &QPushButton::clicked, this, &DiagnosticBundlePreviewSheet::copyToClipboard);
    // As wide as the longer of its two titles, so Close does not move.
    m_copy->setText(localized(QStringLiteral("reportBug.copied")));
    const int copiedWidth = m_copy->sizeHint().width();
    // The label must be set back before the second measurement, or both widths would be the copied
    // label's.
    m_copy->setText(localized(QStringLiteral("reportBug.copyToClipboard")));
    m_copy->setMinimumWidth(qMax(copiedWidth, m_copy->sizeHint().width()));
    header->addWidget(m_copy);
    m_close = new QPushButton(localized(QStringLiteral("reportBug.close")), this);
    m_close->setObjectName(QStringLiteral("diagnostic-preview-close"));
    m_close->setDefault(true);
    m_close->setAutoDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(m_close);
    column->addLayout(header);
    column->addWidget(new Divider(Qt::Horizontal, this));

    m_text = new QPlainTextEdit(this);
    // Kept left to right under a right-to-left interface, so the bundle and its scroll bar are not
    // mirrored.
    m_text->setLayoutDirection(Qt::LeftToRight);
    m_text->setObjectName(QStringLiteral("diagnostic-preview-text"));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFont(SettingsFonts::mono(textPixelSize));
    m_text->document()->setDocumentMargin(padding);
    // The vertical bar is always shown and lines wrap at the widget's width, so the text column
    // never changes width and never needs a horizontal bar.
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setPlainText(bundleText);
    m_text->setAccessibleName(title);
    // Tab leaves the text; Return belongs to Close.
    m_text->setTabChangesFocus(true);
    column->addWidget(m_text, 1);

    connect(m_confirmation, &CopyConfirmation::changed, this, &DiagnosticBundlePreviewSheet::showCopyState);
    m_close->setFocus();
}

void DiagnosticBundlePreviewSheet::copyToClipboard()
{
    // Copies the stored bundle text rather than the view's contents, so the whole bundle goes on
    // the clipboard whatever is selected.
    CopyConfirmation::copyText(m_bundleText);
    m_confirmation->trigger();
}

void DiagnosticBundlePreviewSheet::showCopyState(bool copied)
{
    // Follows the confirmation state: the copied label while it reports true, the copy label again
    // once it reports false.
    m_copy->setText(localized(copied ? QStringLiteral("reportBug.copied") : QStringLiteral("reportBug.copyToClipboard")));
}
