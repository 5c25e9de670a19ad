/*
 * Builds the sandbox's top line: a symbol, the title with a count of enabled rules under it, a
 * stretch, and a close button re-emitted as closeClicked. The rule list is held by reference, so
 * it must outlive this widget, and every changed signal it sends redraws the count.
 */
#include "settings/rules/sandbox/SandboxHeader.h"

#include "l10n/TextLookup.h"
#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"
#include "settings/SettingsLabel.h"
#include "widgets/SymbolButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SandboxHeader::SandboxHeader(const RecordList<StreamRule> &rules, QWidget *parent)
    : QWidget(parent)
    , m_rules(rules)
    , m_count(new SettingsLabel({}, SettingsFonts::sized(this, 11), SettingsLabel::secondary(), this))
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(16, 12, 16, 12);
    auto *symbol = new QLabel(this);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("testtube.2"), SymbolIcon::glyphSize(16), Palette::blue().resolve(this),
                                         devicePixelRatioF()));
    line->addWidget(symbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new SettingsLabel(localized(QStringLiteral("streamRuleSandbox.title")), SettingsFonts::headline(this),
                                       SettingsLabel::primary(), this));
    m_count->setObjectName(QStringLiteral("sandbox-count"));
    texts->addWidget(m_count);
    line->addLayout(texts);
    line->addStretch();
    auto *close = new SymbolButton(QStringLiteral("xmark.circle.fill"), 16, localized(QStringLiteral("streamRuleSandbox.close")),
                                   std::nullopt, this);
    close->setObjectName(QStringLiteral("sandbox-close"));
    connect(close, &QToolButton::clicked, this, &SandboxHeader::closeClicked);
    line->addWidget(close);

    // Recounts on every change of the list, so a rule switched elsewhere shows here without
    // reopening the sheet.
    connect(&m_rules, &RecordListSignals::changed, this, &SandboxHeader::refreshCount);
    refreshCount();
}

void SandboxHeader::refreshCount()
{
    // Counts the enabled rules; with five rules of which three are on, the text gets {3, 5}, and
    // an empty list gives {0, 0}.
    qint64 enabled = 0;
    for (const StreamRule &rule : m_rules)
        enabled += rule.enabled ? 1 : 0;
    m_count->setText(localized(QStringLiteral("streamRuleSandbox.rulesEnabledCount"), {enabled, qint64(m_rules.size())}));
}
