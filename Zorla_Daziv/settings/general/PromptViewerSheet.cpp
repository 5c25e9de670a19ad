/*
 * Builds a fixed-size dialog that shows one prompt. It has a header with a copy button, a tinted
 * hint row, a read-only monospaced text view, and a footer with a character count and the default
 * Close button. Copying goes through a CopyConfirmation that the dialog owns. Its changed signal
 * drives showCopyState, which swaps the button's look, label and enabled state together. While the
 * confirmation is on, two things stop a second copy from starting: the button is disabled, and
 * copyToClipboard returns early.
 */
#include "settings/general/PromptViewerSheet.h"

#include "l10n/CountedText.h"
#include "l10n/TextLookup.h"
#include "platform/Graphemes.h"
#include "settings/CopyConfirmation.h"
#include "settings/SettingsLabel.h"
#include "widgets/Divider.h"
#include "widgets/Palette.h"
#include "widgets/PillButton.h"
#include "widgets/SymbolLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A row on a faint tint of blue.
class TintedRow : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Fills the whole widget with blue at 6% alpha, resolved for this widget. The base class does
    // no painting, so only child widgets draw over the tint.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::blue().withAlpha(0.06).resolve(this));
    }
};

// Both states share the same symbol size, text size, weight, spacing, padding and radius. Only the
// leading symbol and the fill change: the checkmark on green once copied, the document symbol on
// blue otherwise.
PillButton::Look promptCopyLook(bool copied)
{
    PillButton::Look look;
    look.leading = copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
    look.leadingPixelSize = 11;
    look.textPixelSize = 12;
    look.textWeight = QFont::Medium;
    look.spacing = 4;
    look.padding = QMargins(12, 6, 12, 6);
    look.radius = 6;
    // The lambda captures copied by value, so each look keeps the fill colour of the state it was
    // built for, even after the state flips.
    look.background = [copied](const QWidget *w) { return (copied ? Palette::green() : Palette::blue()).resolve(w); };
    look.foreground = [](const QWidget *w) { return Palette::onFill().resolve(w); };
    return look;
}

} // namespace

// The CopyConfirmation is parented to the dialog, so it is deleted with it. m_prompt keeps the
// text that copying uses, apart from what the view holds.
PromptViewerSheet::PromptViewerSheet(const QString &title, const QString &prompt, QWidget *parent)
    : QDialog(parent)
    , m_prompt(prompt)
    , m_confirmation(new CopyConfirmation(this))
{
    setWindowTitle(title);
    setObjectName(QStringLiteral("prompt-viewer"));
    setFixedSize(720, 640);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(10);
    header->addWidget(new SymbolLabel(QStringLiteral("sparkles"), 14, [](const QWidget *w) { return Palette::blue().resolve(w); },
                                      this));
    header->addWidget(new SettingsLabel(title, SettingsFonts::headline(this), SettingsLabel::primary(), this));
    header->addStretch();
    // The button starts in the not-copied look. After that, only showCopyState changes its look
    // and label, and it does so whenever the confirmation reports a change.
    m_copy = new PillButton(localized(QStringLiteral("developerAPIs.copyPrompt")), promptCopyLook(false), this);
    m_copy->setObjectName(QStringLiteral("prompt-viewer-copy"));
    m_copy->setFocusPolicy(Qt::StrongFocus);
    connect(m_copy, &QToolButton::clicked, this, &PromptViewerSheet::copyToClipboard);
    header->addWidget(m_copy);
    column->addLayout(header);
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto *hint = new TintedRow(this);
    auto *hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(16, 8, 16, 8);
    hintRow->setSpacing(6);
    hintRow->addWidget(new SymbolLabel(QStringLiteral("info.circle.fill"), 10,
                                       [](const QWidget *w) { return Palette::blue().resolve(w); }, hint));
    auto *hintText = new SettingsLabel(localized(QStringLiteral("developerAPIs.promptHint")), SettingsFonts::sized(this, 10),
                                       SettingsLabel::secondary(), hint);
    hintText->setWordWrap(true);
    hintRow->addWidget(hintText, 1);
    column->addWidget(hint);
    column->addWidget(new Divider(Qt::Horizontal, this));

    m_text = new QPlainTextEdit(this);
    // The prompt text is laid out left to right even when the interface runs right to left.
    m_text->setLayoutDirection(Qt::LeftToRight);
    m_text->setObjectName(QStringLiteral("prompt-viewer-text"));
    m_text->setReadOnly(true);
    // The view is read-only, but mouse and keyboard selection stay on, so parts of the prompt can
    // still be selected and copied by hand.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFont(SettingsFonts::mono(11));
    m_text->document()->setDocumentMargin(16);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setPlainText(prompt);
    m_text->setAccessibleName(title);
    // Return belongs to Close, not to the text.
    m_text->setTabChangesFocus(true);
    column->addWidget(m_text, 1);
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 10, 16, 10);
    // The count covers the whole prompt as Graphemes::count measures it, not QString::size.
    // localizedCount picks the wording that fits the number.
    m_count = new SettingsLabel(localizedCount(QStringLiteral("developerAPIs.charactersCount"), Graphemes::count(prompt)),
                                SettingsFonts::mono(10), SettingsLabel::tertiary(), this);
    m_count->setObjectName(QStringLiteral("prompt-viewer-count"));
    footer->addWidget(m_count);
    footer->addStretch();
    m_close = new QPushButton(localized(QStringLiteral("developerAPIs.close")), this);
    // Default plus auto-default makes Close the button that Return presses. Its click calls
    // accept, so the dialog closes with the Accepted result.
    m_close->setDefault(true);
    m_close->setAutoDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(m_close);
    column->addLayout(footer);

    // This is connected after m_copy exists, because showCopyState dereferences it on every
    // change.
    connect(m_confirmation, &CopyConfirmation::changed, this, &PromptViewerSheet::showCopyState);
    // Focus starts on Close, not on the text or the copy button.
    m_close->setFocus();
}

// Ignored while the confirmation is on, so a press during that time neither copies again nor calls
// trigger again.
void PromptViewerSheet::copyToClipboard()
{
    if (m_confirmation->isOn())
        return;
    CopyConfirmation::copyText(m_prompt);
    m_confirmation->trigger();
}

// Receives the confirmation's new state. Disabling the button while copied works alongside the
// isOn guard in copyToClipboard.
void PromptViewerSheet::showCopyState(bool copied)
{
    m_copy->setLook(promptCopyLook(copied));
    m_copy->setLabel(localized(copied ? QStringLiteral("developerAPIs.copied") : QStringLiteral("developerAPIs.copyPrompt")));
    m_copy->setEnabled(!copied);
}
