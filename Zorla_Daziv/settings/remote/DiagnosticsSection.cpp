/*
 * Builds the Remote pane's diagnosis tab: a target picker, host and port fields shown only for
 * direct entry, a Diagnose button and a result area. m_choice and m_peer hold the selection, and
 * updateControls applies them to the picker, fields and button after each change. A run, started
 * here or through diagnosePeer, keeps its key while it is in flight, shows a running row and hands
 * host and port to the injected runner. Only the newest generation's callback stores the report,
 * clears the key and rebuilds the result. diagnosingKeyChanged fires when the key is set and when
 * it is cleared.
 */
#include "settings/remote/DiagnosticsSection.h"

#include "l10n/TextLookup.h"
#include "remote/RemoteSessionManager.h"
#include "settings/SettingsField.h"
#include "settings/SettingsLabel.h"
#include "settings/remote/DiagnoseButton.h"
#include "widgets/FlowLayout.h"
#include "widgets/LeftToRight.h"
#include "widgets/diagnosis/ProbeRow.h"
#include "widgets/diagnosis/VerdictCard.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// The progress bar with range 0 to 0 has no fixed progress. It takes the running text as its
// accessible name, so it is not announced without a name.
QWidget *runningRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("diag-running"));
    auto *spinner = new QProgressBar(row);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    auto *text = new SettingsLabel(localized(QStringLiteral("remote.diagnose.running")), SettingsFonts::sized(parent, 12),
                                   SettingsLabel::secondary(), row);
    spinner->setAccessibleName(text->text());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(spinner, 0, Qt::AlignVCenter);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

} // namespace

DiagnosticsSection::DiagnosticsSection(RemoteSessionManager &manager, NetworkDiagnostics::Runner runner, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_runner(std::move(runner))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *hint = new SettingsLabel(localized(QStringLiteral("remote.diagnose.tab.hint")), SettingsFonts::sized(this, 11),
                                   SettingsLabel::tertiary(), this);
    hint->setWordWrap(true);
    column->addWidget(hint);

    // The picker and its button on one line where there is room, the button
    // at the end, level with the picker; the button below where there is not.
    auto *targetRow = new FlowLayout(12);
    // Bottom alignment lines the button up with the picker itself, not with the label stacked
    // above it.
    targetRow->setLineAlignment(Qt::AlignBottom);
    auto *targetBox = new QWidget(this);
    auto *targetColumn = new QVBoxLayout(targetBox);
    targetColumn->setContentsMargins(0, 0, 0, 0);
    targetColumn->setSpacing(4);
    auto *targetLabel = new SettingsLabel(localized(QStringLiteral("remote.diagnose.target")), SettingsFonts::sized(this, 11),
                                          SettingsLabel::secondary(), this);
    targetColumn->addWidget(targetLabel);
    m_picker = new QComboBox(this);
    m_picker->setObjectName(QStringLiteral("diag-target"));
    m_picker->setAccessibleName(targetLabel->text());
    // Long peer names are cut in the closed menu rather than widening the tab.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // 24 is only the starting floor. fillPicker raises it when the localized prompt or direct
    // entry is longer.
    m_picker->setMinimumContentsLength(24);
    m_picker->setMaximumWidth(320);
    targetLabel->setBuddy(m_picker);
    targetColumn->addWidget(m_picker);
    targetRow->addWidget(targetBox);
    m_button = new DiagnoseButton(this);
    m_button->setObjectName(QStringLiteral("diag-run"));
    targetRow->addTrailingWidget(m_button);
    column->addLayout(targetRow);

    m_host = new QLineEdit(this);
    m_host->setObjectName(QStringLiteral("diag-host"));
    LeftToRight::keep(m_host);
    // Each example address whole, in its own order, in any language.
    m_host->setPlaceholderText(localized(QStringLiteral("remote.directHostPlaceholder"),
                                         {LeftToRight::isolated(QStringLiteral("host.example.com")),
                                          LeftToRight::isolated(QStringLiteral("192.168.1.20"))}));
    m_hostRow = new SettingsField(localized(QStringLiteral("remote.host")), m_host, this);
    column->addWidget(m_hostRow);
    m_port = new QLineEdit(QStringLiteral("5900"), this);
    m_port->setObjectName(QStringLiteral("diag-port"));
    m_port->setPlaceholderText(QStringLiteral("5900"));
    m_port->setFixedWidth(100);
    m_portRow = new SettingsField(localized(QStringLiteral("remote.port")), m_port, this);
    column->addWidget(m_portRow);

    m_result = new QWidget(this);
    m_result->setObjectName(QStringLiteral("diag-result"));
    m_resultLayout = new QVBoxLayout(m_result);
    m_resultLayout->setContentsMargins(0, 0, 0, 0);
    m_resultLayout->setSpacing(8);
    column->addWidget(m_result);

    connect(m_button, &QPushButton::clicked, this, &DiagnosticsSection::diagnoseSelected);
    connect(m_host, &QLineEdit::textChanged, this, [this] {
        // Editing the host drops the last verdict from the button. It also re-checks whether
        // Diagnose can be enabled, since direct entry needs a non-blank host.
        m_button->setResult({});
        updateControls();
    });
    // Port edits only drop the verdict, because canDiagnoseSelection never looks at the port.
    connect(m_port, &QLineEdit::textChanged, this, [this] { m_button->setResult({}); });
    connect(m_host, &QLineEdit::returnPressed, this, &DiagnosticsSection::diagnoseSelected);
    connect(m_port, &QLineEdit::returnPressed, this, &DiagnosticsSection::diagnoseSelected);
    // Only user choices arrive here. The picker changes that updateControls makes do not set the
    // selection again.
    connect(m_picker, &QComboBox::activated, this, &DiagnosticsSection::pickerChanged);
    // Each change to the peer list rebuilds the picker from scratch.
    connect(&m_manager, &RemoteSessionManager::peersChanged, this, &DiagnosticsSection::fillPicker);
    fillPicker();
    rebuildResult();
}

void DiagnosticsSection::fillPicker()
{
    // Keeps the picker's signals quiet while it is emptied and refilled.
    const QSignalBlocker quiet(m_picker);
    m_picker->clear();
    const QString prompt = localized(QStringLiteral("remote.diagnose.target.prompt"));
    const QString direct = localized(QStringLiteral("remote.diagnose.target.direct"));
    // The program's own choices are never cut, in any language; long peer
    // names may be.
    const QFontMetrics metrics(m_picker->font());
    // Converts the widest localized entry into a count of letters, rounding up. For example, an
    // advance of 7 for 'x' and a widest entry of 210 give (210 + 6) / 7 = 30, above 24, so 30 is
    // used. The max with 1 prevents dividing by zero.
    const int perLetter = std::max(1, metrics.horizontalAdvance(QLatin1Char('x')));
    const int widest = std::max(metrics.horizontalAdvance(prompt), metrics.horizontalAdvance(direct));
    m_picker->setMinimumContentsLength(std::max(24, (widest + perLetter - 1) / perLetter));
    // The 320 cap is raised only when the new minimum length needs more width.
    m_picker->setMaximumWidth(std::max(320, m_picker->sizeHint().width()));
    m_picker->addItem(prompt);
    // Peer names come from the network: a combo box shows them as plain text.
    const QList<RemotePeer> peers = m_manager.peers();
    bool chosenListed = false;
    for (const RemotePeer &peer : peers) {
        m_picker->addItem(peer.name, peer.id);
        chosenListed = chosenListed || peer.id == m_peer;
    }
    // A separator sits between the peers and the direct entry, so the direct entry always comes
    // last.
    m_picker->insertSeparator(m_picker->count());
    m_picker->addItem(direct, DiagnoseTarget::directChoice());
    // A chosen peer that left the list can no longer be shown or probed.
    if (m_choice == Choice::peer && !chosenListed)
        m_choice = Choice::none;
    // clear dropped the current item, so updateControls selects the chosen entry again, or the
    // prompt at index 0.
    updateControls();
}

void DiagnosticsSection::pickerChanged(int index)
{
    m_button->setResult({});
    // Item data tells the entries apart: a QUuid for a peer, the directChoice string for direct
    // entry, and nothing for the prompt.
    const QVariant value = m_picker->itemData(index);
    if (value.typeId() == QMetaType::QUuid) {
        m_choice = Choice::peer;
        m_peer = value.toUuid();
    } else if (value.toString() == DiagnoseTarget::directChoice()) {
        m_choice = Choice::direct;
    } else {
        m_choice = Choice::none;
    }
    updateControls();
}

void DiagnosticsSection::chooseDirect()
{
    m_choice = Choice::direct;
    updateControls();
}

void DiagnosticsSection::updateControls()
{
    // The prompt is at index 0. When the chosen entry is not found, findData gives -1, and qMax
    // turns that back into 0.
    int index = 0;
    if (m_choice == Choice::peer)
        index = m_picker->findData(m_peer);
    else if (m_choice == Choice::direct)
        index = m_picker->findData(DiagnoseTarget::directChoice());
    m_picker->setCurrentIndex(qMax(0, index));
    m_hostRow->setVisible(m_choice == Choice::direct);
    m_portRow->setVisible(m_choice == Choice::direct);
    // Running, the button keeps the focus it had: busy, not disabled.
    m_button->setBusy(m_key.has_value());
    // While a run is in flight the button stays enabled even if the selection cannot be diagnosed.
    // Presses then stop at the m_key check in diagnoseSelected.
    m_button->setEnabled(m_key.has_value() || canDiagnoseSelection());
}

bool DiagnosticsSection::canDiagnoseSelection() const
{
    switch (m_choice) {
    case Choice::peer:
        return true;
    case Choice::direct:
        // Direct entry only needs a non-blank host; any port text parses to a port.
        return !m_host->text().trimmed().isEmpty();
    case Choice::none:
        break;
    }
    return false;
}

std::optional<DiagnoseTarget> DiagnosticsSection::selectedTarget() const
{
    switch (m_choice) {
    case Choice::peer:
        // The peer is looked up again by id because the list may have changed. If the peer is
        // gone, the result is nullopt, and diagnoseSelected does nothing.
        for (const RemotePeer &peer : m_manager.peers())
            if (peer.id == m_peer)
                return DiagnoseTarget::forPeer(peer);
        return std::nullopt;
    case Choice::direct:
        return DiagnoseTarget::direct(m_host->text(), m_port->text());
    case Choice::none:
        break;
    }
    return std::nullopt;
}

void DiagnosticsSection::diagnoseSelected()
{
    // Allows only one run at a time from this tab. diagnosePeer has no such check: it starts a new
    // run, and the newer generation makes the earlier answer ignored.
    if (m_key || !canDiagnoseSelection())
        return;
    const std::optional<DiagnoseTarget> target = selectedTarget();
    if (target)
        runDiagnose(*target, target->tabKey());
}

void DiagnosticsSection::diagnosePeer(const RemotePeer &peer)
{
    runDiagnose(DiagnoseTarget::forPeer(peer), DiagnoseTarget::peerKey(peer));
}

// Every run also moves the tab's selection to its target, so the result shown below always matches
// the picker.
void DiagnosticsSection::runDiagnose(const DiagnoseTarget &target, const QString &key)
{
    m_key = key;
    m_target = target;
    m_report.reset();
    // Of two peers of the same name the first is the one shown.
    std::optional<QUuid> named;
    if (target.bonjourName)
        for (const RemotePeer &peer : m_manager.peers())
            if (peer.name == *target.bonjourName) {
                named = peer.id;
                break;
            }
    // A listed peer with the target's bonjour name becomes the selection. Otherwise the tab
    // switches to direct entry filled with the target's host and port, for example "mac.local" and
    // "5900". This also happens for a peer run whose peer has left the list.
    if (named) {
        m_choice = Choice::peer;
        m_peer = *named;
    } else {
        m_choice = Choice::direct;
        m_host->setText(target.host);
        m_port->setText(QString::number(target.port));
    }
    updateControls();
    // With no report and a key set, rebuildResult shows the running row.
    rebuildResult();
    // The tab first: the pressed button turns off with the key, and the
    // keyboard must leave it for this tab's button before.
    Q_EMIT started();
    Q_EMIT diagnosingKeyChanged();
    // Runs off the main thread; only the newest run's answer is shown, and
    // none once this tab is gone.
    const quint64 generation = ++m_generation;
    m_runner(target.host, target.port, target.bonjourName, this, [this, generation](const DiagnosticReport &report) {
        if (generation != m_generation)
            return;
        m_report = report;
        // The key is cleared before updateControls, so the button stops being busy and its enabled
        // state follows the selection again. The verdict summary then becomes its description.
        m_key.reset();
        updateControls();
        m_button->setResult(report.verdict.summary);
        rebuildResult();
        Q_EMIT diagnosingKeyChanged();
    });
}

void DiagnosticsSection::rebuildResult()
{
    // Empties the result area completely. takeAt hands over each layout item, so both the widget
    // and the item are deleted here.
    while (QLayoutItem *item = m_resultLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        delete item;
    }
    // Three cases. With a report: a divider, the verdict card, one row per probe and the resolved
    // host. With only a key: the running row. With neither: nothing.
    if (m_report) {
        auto *divider = new QFrame(m_result);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        m_resultLayout->addWidget(divider);
        m_resultLayout->addWidget(new VerdictCard(m_report->verdict, m_result));
        for (const ProbeResult &probe : m_report->probes)
            m_resultLayout->addWidget(ProbeRow::make(probe, m_result));
        auto *resolved = new SettingsLabel(localized(QStringLiteral("remote.diagnose.resolvedHost"), {m_report->host}),
                                           SettingsFonts::sized(this, 10), SettingsLabel::tertiary(), m_result);
        resolved->setObjectName(QStringLiteral("diag-resolved"));
        // Plain text format, so the reported host is never read as rich text.
        resolved->setTextFormat(Qt::PlainText);
        resolved->setWordWrap(true);
        m_resultLayout->addWidget(resolved);
    } else if (m_key) {
        m_resultLayout->addWidget(runningRow(m_result));
    }
}
