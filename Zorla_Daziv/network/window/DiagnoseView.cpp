/*
 * Shows one host's diagnosis. The constructor builds a fixed heading and button row around an
 * empty body, and rebuild() refills that body from just m_running and m_report. run() clears the
 * report, shows the running row and hands host, port and Bonjour name to the runner; showReport()
 * stores the answer and rebuilds. A generation counter lets only the latest run's callback
 * through.
 */
#include "network/window/DiagnoseView.h"

#include "l10n/TextLookup.h"
#include "network/NetworkDiagnostics.h"
#include "widgets/diagnosis/PlainLabel.h"
#include "widgets/diagnosis/ProbeRow.h"
#include "widgets/diagnosis/VerdictCard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

DiagnoseView::DiagnoseView(QString host, quint16 port, std::optional<QString> bonjourName, const QString &displayName,
                           Runner runner, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_host(std::move(host))
    , m_port(port)
    , m_bonjourName(std::move(bonjourName))
    , m_runner(std::move(runner))
{
    setMinimumSize(380, 360);
    // The display name fills the localized title's argument.
    auto *heading = PlainLabel::make(localized(QStringLiteral("remote.diagnose.sheetTitle"), {displayName}), 15, this);
    heading->setObjectName(QStringLiteral("heading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setWordWrap(true);

    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(12);

    m_rerun = new QPushButton(localized(QStringLiteral("remote.diagnose.rerun")), this);
    m_rerun->setObjectName(QStringLiteral("rerun"));
    // Rerun calls run() directly; rebuild() disables the button while a run is in progress.
    connect(m_rerun, &QPushButton::clicked, this, &DiagnoseView::run);
    auto *close = new QPushButton(localized(QStringLiteral("remote.diagnose.close")), this);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QPushButton::clicked, this, [onClose] {
        if (onClose)
            onClose();
    });
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_rerun);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(heading);
    column->addWidget(m_body);
    column->addStretch(1);
    column->addLayout(buttons);
    // This first rebuild shows the idle state: not running and no report, so the body stays empty
    // until run() is called.
    rebuild();
}

void DiagnoseView::run()
{
    m_running = true;
    m_report.reset();
    rebuild();
    // Only the newest run's answer is shown.
    const quint64 generation = ++m_generation;
    // The view is the runner's context, so the callback is skipped once the view is gone. With
    // runs 1 and 2 started, run 1's answer finds m_generation at 2 and is dropped.
    m_runner(m_host, m_port, m_bonjourName, this, [this, generation](const DiagnosticReport &report) {
        if (generation == m_generation)
            showReport(report);
    });
}

void DiagnoseView::showReport(const DiagnosticReport &report)
{
    m_report = report;
    m_running = false;
    rebuild();
}

void DiagnoseView::rebuild()
{
    // takeAt(0) until it returns null removes every body item; each item's widget is deleted with
    // it, so the body is always built from scratch.
    while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        delete item;
    }
    m_rerun->setEnabled(!m_running);
    if (m_running) {
        auto *row = new QWidget(m_body);
        row->setObjectName(QStringLiteral("runningRow"));
        auto *spinner = new QProgressBar(row);
        // A 0..0 range makes the progress bar an indeterminate busy indicator.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(48, 8);
        auto *text = PlainLabel::make(localized(QStringLiteral("remote.diagnose.running")), 12, row);
        text->setForegroundRole(QPalette::PlaceholderText);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(8);
        layout->addWidget(spinner, 0, Qt::AlignVCenter);
        layout->addWidget(text, 0, Qt::AlignVCenter);
        layout->addStretch(1);
        m_bodyLayout->addWidget(row);
        return;
    }
    // Idle with no report yet, the body stays empty.
    if (!m_report)
        return;
    m_bodyLayout->addWidget(new VerdictCard(m_report->verdict, m_body));
    auto *divider = new QFrame(m_body);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    m_bodyLayout->addWidget(divider);
    // One row per probe in the report's order, followed by the host the report names.
    for (const ProbeResult &probe : m_report->probes)
        m_bodyLayout->addWidget(ProbeRow::make(probe, m_body));
    auto *resolved = PlainLabel::make(localized(QStringLiteral("remote.diagnose.resolvedHost"), {m_report->host}), 10, m_body);
    resolved->setObjectName(QStringLiteral("resolvedHost"));
    resolved->setForegroundRole(QPalette::PlaceholderText);
    resolved->setWordWrap(true);
    m_bodyLayout->addWidget(resolved);
}
