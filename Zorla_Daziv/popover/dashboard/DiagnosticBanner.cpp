#include "popover/dashboard/DiagnosticBanner.h"

#include "l10n/CountedText.h"
#include "l10n/TextLookup.h"
#include "popover/dashboard/SelectableText.h"
#include "widgets/PageFonts.h"
#include "widgets/Palette.h"
#include "widgets/PillButton.h"
#include "widgets/SymbolButton.h"
#include "widgets/SymbolLabel.h"
#include "widgets/ToneLabel.h"
#include "widgets/WrappedText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

bool isError(const DiagnosticResult &diagnostic)
{
    return diagnostic.severity == DiagnosticSeverity::error;
}

// The title says what happened: a start that failed is not a service that ran
// for hours and then ended.
QString titleKey(DiagnosticEvent event)
{
    switch (event) {
    case DiagnosticEvent::finding:
        break;
    case DiagnosticEvent::startFailed:
        return QStringLiteral("diagnostic.startFailed");
    case DiagnosticEvent::endedUnexpectedly:
        return QStringLiteral("diagnostic.endedUnexpectedly");
    case DiagnosticEvent::endedWhileClosed:
        return QStringLiteral("diagnostic.endedWhileClosed");
    case DiagnosticEvent::stopFailed:
        return QStringLiteral("diagnostic.stopFailed");
    }
    return QStringLiteral("diagnostic.diagnosisTitle");
}

DynamicColor accentOf(const DiagnosticResult &diagnostic)
{
    return isError(diagnostic) ? Palette::red() : Palette::orange();
}

// The log lines' box: black at 8 % in a rounded rectangle of radius 4.
class LogBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(shape, QColor(0, 0, 0, 20));
    }
};

PillButton::Look actionLook(const QString &symbol, QFont::Weight weight, PillButton::ColorOf color)
{
    PillButton::Look look;
    look.textPixelSize = 9;
    look.textWeight = weight;
    look.leading = symbol;
    look.leadingPixelSize = 8;
    look.spacing = 3;
    look.padding = QMargins(0, 2, 0, 2);
    look.foreground = std::move(color);
    return look;
}

} // namespace

DiagnosticBanner::DiagnosticBanner(const DiagnosticResult &diagnostic, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_diagnostic(diagnostic)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("diagnostic-banner"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    column->addWidget(buildHeader());

    auto *summary = new WrappedText(PageFonts::sized(this, 10), ToneLabel::primary(), 2, this);
    summary->setObjectName(QStringLiteral("diagnostic-summary"));
    summary->setText(m_diagnostic.summary);
    summary->setAccessibleName(m_diagnostic.summary);
    column->addWidget(summary);
    if (m_diagnostic.suggestedFix) {
        auto *fix = new WrappedText(PageFonts::sized(this, 9), ToneLabel::secondary(), 2, this);
        fix->setObjectName(QStringLiteral("diagnostic-suggested-fix"));
        fix->setText(*m_diagnostic.suggestedFix);
        fix->setAccessibleName(*m_diagnostic.suggestedFix);
        column->addWidget(fix);
    }
    if (!m_diagnostic.logContext.isEmpty()) {
        PillButton::Look look = actionLook(QStringLiteral("chevron.right"), QFont::Normal, ToneLabel::secondary());
        m_logToggle = new PillButton(QString(), look, this);
        m_logToggle->setObjectName(QStringLiteral("diagnostic-log-toggle"));
        connect(m_logToggle, &QToolButton::clicked, this, [this] { setLogsExpanded(!m_logsExpanded); });
        column->addWidget(m_logToggle, 0, Qt::AlignLeft);
        m_logList = buildLogList();
        m_logList->hide();
        column->addWidget(m_logList);
        updateToggle();
    }
    column->addWidget(buildActionRow());
}

QString DiagnosticBanner::sentence(const DiagnosticResult &diagnostic)
{
    QString said = localized(titleKey(diagnostic.event)) + QStringLiteral(" \u2014 ") + diagnostic.summary;
    if (diagnostic.suggestedFix && !diagnostic.suggestedFix->isEmpty())
        said += QLatin1Char(' ') + *diagnostic.suggestedFix;
    return said;
}

QWidget *DiagnosticBanner::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const DynamicColor accent = accentOf(m_diagnostic);
    const auto accentColor = [accent](const QWidget *w) { return accent.resolve(w); };
    row->addWidget(new SymbolLabel(isError(m_diagnostic) ? QStringLiteral("exclamationmark.triangle.fill")
                                                         : QStringLiteral("wrench"),
                                   9, accentColor, header));
    auto *title = new ToneLabel(PageFonts::sized(this, 9, QFont::DemiBold), accentColor, header);
    title->setText(localized(titleKey(m_diagnostic.event)));
    row->addWidget(title, 1);
    auto *close = SymbolButton::tight(QStringLiteral("xmark"), 8, localized(QStringLiteral("diagnostic.dismiss")), header);
    close->setObjectName(QStringLiteral("diagnostic-dismiss"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_actions.onDismiss)
            m_actions.onDismiss();
    });
    row->addWidget(close);
    return header;
}

QWidget *DiagnosticBanner::buildLogList()
{
    auto *box = new LogBox(this);
    box->setObjectName(QStringLiteral("diagnostic-log-list"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(1);
    const QFont font = PageFonts::mono(9);
    const int twoLines = QFontMetrics(font).lineSpacing() * 2;
    // Identical lines are shown twice: a line is its position.
    for (const QString &line : std::as_const(m_diagnostic.logContext)) {
        auto *text = new SelectableText(font, &SystemColors::secondary, box);
        text->setWordWrap(true);
        text->setText(line);
        text->setMaximumHeight(twoLines);
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(text);
    }
    return box;
}

QWidget *DiagnosticBanner::buildActionRow()
{
    auto *actions = new QWidget(this);
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const DynamicColor blue = Palette::blue();
    const auto blueColor = [blue](const QWidget *w) { return blue.resolve(w); };
    auto add = [&](const char *name, const char *symbol, const char *key, QFont::Weight weight,
                   PillButton::ColorOf color, std::function<void()> action) {
        auto *button = new PillButton(localized(QString::fromLatin1(key)),
                                      actionLook(QString::fromLatin1(symbol), weight, std::move(color)), actions);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QToolButton::clicked, this, std::move(action));
        row->addWidget(button);
    };
    if (m_actions.onRetry)
        add("diagnostic-retry", "arrow.clockwise", "startError.retry", QFont::Medium, blueColor, [this] { m_actions.onRetry(); });
    if (m_diagnostic.fixCommand) {
        const QString command = *m_diagnostic.fixCommand;
        add("diagnostic-apply-fix", "wrench.fill", "diagnostic.applyFix", QFont::Medium, blueColor, [this, command] {
            if (m_actions.onApplyFix)
                m_actions.onApplyFix(command);
        });
        add("diagnostic-copy", "doc.on.doc", "diagnostic.copy", QFont::Normal, ToneLabel::secondary(), [this, command] {
            if (m_actions.copyText)
                m_actions.copyText(command);
        });
    }
    row->addStretch(1);
    return actions;
}

void DiagnosticBanner::setLogsExpanded(bool expanded)
{
    if (!m_logList || expanded == m_logsExpanded)
        return;
    m_logsExpanded = expanded;
    m_logList->setVisible(expanded);
    updateToggle();
}

void DiagnosticBanner::updateToggle()
{
    PillButton::Look look = m_logToggle->look();
    look.leading = m_logsExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
    m_logToggle->setLook(look);
    m_logToggle->setLabel(localizedCount(QStringLiteral("diagnostic.recentLogLines"), m_diagnostic.logContext.size()));
}

void DiagnosticBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    const DynamicColor accent = accentOf(m_diagnostic);
    painter.fillPath(shape, accent.withAlpha(isError(m_diagnostic) ? 0.14 : 0.08).resolve(this));
    if (isError(m_diagnostic)) {
        painter.setPen(QPen(accent.withAlpha(0.6).resolve(this), 1));
        painter.drawPath(shape);
    }
}
