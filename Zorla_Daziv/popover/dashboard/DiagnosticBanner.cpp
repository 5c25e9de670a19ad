#include "popover/dashboard/DiagnosticBanner.h"

#include "l10n/CountedText.h"
#include "l10n/SentenceText.h"
#include "l10n/TextLookup.h"
#include "widgets/Disclosure.h"
#include "widgets/FocusInView.h"
#include "widgets/InertControl.h"
#include "widgets/LeftToRight.h"
#include "widgets/PageFonts.h"
#include "widgets/Palette.h"
#include "widgets/PillButton.h"
#include "widgets/SymbolButton.h"
#include "widgets/SymbolLabel.h"
#include "widgets/ToneLabel.h"
#include "widgets/WrappedText.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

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

// The log lines as one read-only text the keyboard reaches: Tab stops on it,
// the arrow keys move through its lines, which a screen reader reads as the
// caret goes, and a selection copies. As tall as its lines at its width, up
// to DiagnosticBanner::mostLogLines of them; then it scrolls.
class LogLines : public QTextEdit
{
public:
    LogLines(const QStringList &lines, QWidget *parent)
        : QTextEdit(parent)
    {
        setObjectName(QStringLiteral("diagnostic-log-lines"));
        setFont(PageFonts::mono(9));
        setReadOnly(true);
        setAcceptRichText(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setTabChangesFocus(true);
        setFocusPolicy(Qt::StrongFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        viewport()->setAutoFillBackground(false);
        document()->setDocumentMargin(0);
        LeftToRight::keep(this);
        // Identical lines are shown twice: a line is its position.
        setPlainText(lines.join(QLatin1Char('\n')));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        applyColors();
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        return linesHeight(width, DiagnosticBanner::mostLogLines);
    }

    QSize sizeHint() const override { return {QTextEdit::sizeHint().width(), heightForWidth(QTextEdit::sizeHint().width())}; }
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).lineSpacing()}; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        QTextEdit::keyPressEvent(event);
        // Keys that press a button are the text's own while it has the
        // focus: handed up, they would open the card's page.
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            event->accept();
            break;
        default:
            break;
        }
    }

    void keyReleaseEvent(QKeyEvent *event) override
    {
        QTextEdit::keyReleaseEvent(event);
        if (event->key() == Qt::Key_Space)
            event->accept();
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QTextEdit::focusInEvent(event);
        parentWidget()->update();
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        QTextEdit::focusOutEvent(event);
        parentWidget()->update();
    }

    void changeEvent(QEvent *event) override
    {
        QTextEdit::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            applyColors();
    }

private:
    // The height of the first `most` lines laid out at `width`, wrapped
    // ones counted: measured as laid out, since a line is taller than the
    // font's line spacing (and taller still in a fallback font).
    int linesHeight(int width, int most) const
    {
        const std::unique_ptr<QTextDocument> laidOut(document()->clone());
        laidOut->setDefaultFont(font());
        laidOut->setTextWidth(qMax(1, width));
        const qreal whole = laidOut->size().height();
        int counted = 0;
        for (QTextBlock block = laidOut->begin(); block.isValid(); block = block.next()) {
            const QTextLayout *layout = block.layout();
            const qreal top = laidOut->documentLayout()->blockBoundingRect(block).top();
            for (int i = 0; i < layout->lineCount(); ++i) {
                if (++counted > most)
                    return int(std::ceil(top + layout->lineAt(i).y()));
            }
        }
        return int(std::ceil(whole));
    }

    // The secondary text colour of the surrounding palette on no ground of
    // its own: the box behind it shows through.
    void applyColors()
    {
        if (m_applying)
            return;
        const QScopedValueRollback applying(m_applying, true);
        const QPalette source = parentWidget() ? parentWidget()->palette() : QApplication::palette();
        QPalette own = palette();
        const QColor text = SystemColors::secondary(source);
        if (own.color(QPalette::Text) == text && own.color(QPalette::Base) == Qt::transparent)
            return;
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            own.setColor(group, QPalette::Text, text);
            own.setColor(group, QPalette::Base, Qt::transparent);
        }
        setPalette(own);
    }

    bool m_applying = false;
};

// The log lines' box: black at 8 % in a rounded rectangle of radius 4, with
// the focus ring around it while the keyboard is in its text.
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
        const QWidget *focused = QApplication::focusWidget();
        if (focused && isAncestorOf(focused) && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            painter.setPen(QPen(SystemColors::accent(palette()), 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
        }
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

    // Under the title only what it does not say already.
    const QString shown = m_diagnostic.detail.value_or(m_diagnostic.summary);
    if (!shown.isEmpty()) {
        auto *summary = new WrappedText(PageFonts::sized(this, 10), ToneLabel::primary(), 2, this);
        summary->setObjectName(QStringLiteral("diagnostic-summary"));
        summary->setText(shown);
        summary->setAccessibleName(shown);
        column->addWidget(summary);
    }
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
        updateToggle();
        m_logList = buildLogList();
        m_logList->hide();
        column->addWidget(m_logList);
        Disclosure::attach(m_logToggle, m_logList);
    }
    column->addWidget(buildActionRow());
}

QString DiagnosticBanner::sentence(const DiagnosticResult &diagnostic)
{
    // The runtime's own account of a failure (a start that failed, a
    // service that ended) is a sentence that says what happened; a finding
    // read from the lines, which has its root cause, is a short phrase under
    // the title that names the event. A summary that says the title again
    // (and names the service whose card is read) is told as shown: the
    // title and what the summary adds, or the summary where it adds nothing.
    const QString title = localized(titleKey(diagnostic.event)) + QStringLiteral(": ");
    QString said;
    if (diagnostic.detail)
        said = diagnostic.detail->isEmpty() ? diagnostic.summary : title + *diagnostic.detail;
    else if (diagnostic.event != DiagnosticEvent::finding && !diagnostic.rootCause)
        said = diagnostic.summary;
    else
        said = title + diagnostic.summary;
    // The system's words and a short finding have no stop of their own:
    // the fix is a sentence after them, not a run-on.
    return localizedSentences({said, diagnostic.suggestedFix.value_or(QString())});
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
    column->setSpacing(0);
    auto *lines = new LogLines(m_diagnostic.logContext, box);
    lines->setAccessibleName(m_logToggle->label());
    column->addWidget(lines);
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
        return button;
    };
    if (m_actions.onRetry)
        add("diagnostic-retry", "arrow.clockwise", "startError.retry", QFont::Medium, blueColor, [this] { m_actions.onRetry(); });
    if (m_diagnostic.fixCommand) {
        const QString command = *m_diagnostic.fixCommand;
        m_applyFix = add("diagnostic-apply-fix", "wrench.fill", "diagnostic.applyFix", QFont::Medium, blueColor,
                         [this, command] {
                             if (m_actions.onApplyFix)
                                 m_actions.onApplyFix(command);
                         });
        // Told before a screen reader asks that it may be unable to act.
        InertControl::setReason(m_applyFix, {});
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
    // The lines unfolded come into view under the toggle.
    if (expanded)
        FocusInView::revealSoon(m_logList);
}

void DiagnosticBanner::setFixUnderWay(bool underWay, const QString &name)
{
    if (!m_applyFix)
        return;
    // What runs is the fix this banner offers: the card's service has one
    // fix at a time. Named as the card names it, never as the shell runs it.
    InertControl::setReason(m_applyFix, underWay ? localized(QStringLiteral("serviceManager.applyingFix"), {name}) : QString());
    m_applyFix->update();
}

void DiagnosticBanner::updateToggle()
{
    PillButton::Look look = m_logToggle->look();
    look.leading = m_logsExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
    m_logToggle->setLook(look);
    // Set once: a name set again is told again on the focused toggle.
    const QString label = localizedCount(QStringLiteral("diagnostic.recentLogLines"), m_diagnostic.logContext.size());
    if (m_logToggle->label() != label)
        m_logToggle->setLabel(label);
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
