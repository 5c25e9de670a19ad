/*
 * Lets the user look a process up by typed id and attach to it. lookupPID parses the field,
 * failing bad text at once; otherwise it calls the injected lookup behind a QPointer guard, and
 * applyLookupResult stores the answer. showState derives every visible part from the field text,
 * m_lookingUp, m_error and m_result, so each change to these ends with a call to it. The result
 * list's attach requests are passed straight on.
 */
#include "picker/PidLookupPanel.h"

#include "l10n/TextLookup.h"
#include "picker/PickerListing.h"
#include "picker/ProcessListModel.h"
#include "picker/ProcessListView.h"
#include "widgets/PageFonts.h"
#include "widgets/Palette.h"
#include "widgets/SymbolIcon.h"
#include "widgets/SymbolLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

PidLookupPanel::PidLookupPanel(PickerContext::ProcessLookup lookup, qint32 ownPid, QWidget *parent)
    : QWidget(parent)
    , m_lookup(std::move(lookup))
    , m_field(new QLineEdit(this))
    , m_button(new QPushButton(localized(QStringLiteral("processPicker.lookup")), this))
    , m_busy(new QProgressBar(this))
    , m_notFound(new QWidget(this))
    , m_notFoundText(new QLabel(m_notFound))
    , m_resultView(new ProcessListView(ownPid, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *help = new QLabel(localized(QStringLiteral("processPicker.pidHelp")), this);
    help->setWordWrap(true);
    help->setFont(PageFonts::sized(this, 10));
    help->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(help);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_field->setPlaceholderText(localized(QStringLiteral("processPicker.pidPlaceholder")));
    m_field->setAccessibleName(localized(QStringLiteral("processPicker.pidPlaceholder")));
    m_field->setFont(PageFonts::mono(12));
    m_field->setFixedWidth(140);
    row->addWidget(m_field);
    m_button->setIcon(SymbolIcon::icon(QStringLiteral("magnifyingglass"), SystemColors::primary(palette())));
    m_button->setFont(PageFonts::sized(this, 11));
    // The button starts disabled, as the field is empty; showState then keeps it in step with the
    // text.
    m_button->setEnabled(false);
    row->addWidget(m_button);
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(48, 6);
    m_busy->setAccessibleName(localized(QStringLiteral("processPicker.lookingUp")));
    m_busy->hide();
    row->addWidget(m_busy);
    row->addStretch(1);
    column->addLayout(row);

    auto *notFound = new QHBoxLayout(m_notFound);
    notFound->setContentsMargins(0, 0, 0, 0);
    notFound->setSpacing(4);
    notFound->addWidget(new SymbolLabel(QStringLiteral("xmark.circle.fill"), 11,
                                        [](const QWidget *w) { return Palette::red().resolve(w); }, m_notFound));
    m_notFoundText->setTextFormat(Qt::PlainText);
    m_notFoundText->setFont(PageFonts::sized(this, 11));
    m_notFoundText->setWordWrap(true);
    notFound->addWidget(m_notFoundText, 1);
    m_notFound->hide();
    column->addWidget(m_notFound);

    m_resultView->setAccessibleName(localized(QStringLiteral("processPicker.pidTab")));
    // No vertical scroll bar: showState sizes the list to exactly one row.
    m_resultView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_resultView->hide();
    column->addWidget(m_resultView);
    column->addStretch(1);

    // Typing only re-evaluates the button. The last lookup's error or result stays shown until the
    // next lookup.
    connect(m_field, &QLineEdit::textChanged, this, [this] { showState(); });
    connect(m_field, &QLineEdit::returnPressed, this, &PidLookupPanel::lookupPID);
    connect(m_button, &QPushButton::clicked, this, &PidLookupPanel::lookupPID);
    connect(m_resultView, &ProcessListView::attachRequested, this, &PidLookupPanel::attachRequested);
}

void PidLookupPanel::lookupPID()
{
    // Return or a click while a lookup is pending is ignored, so only one answer is outstanding.
    if (m_lookingUp)
        return;
    // The text is kept so the not-found message names what was looked up, not what the field holds
    // later.
    m_lookedUpText = m_field->text();
    const std::optional<qint32> pid = PickerListing::parsePid(m_lookedUpText);
    // Text that is no valid id, such as "abc" or "0", shows the same not-found message without
    // calling the lookup.
    if (!pid) {
        m_error = true;
        m_result.reset();
        showState();
        return;
    }
    m_lookingUp = true;
    m_error = false;
    // The old result is cleared so it does not show beside the busy bar.
    m_result.reset();
    showState();
    // The answer is dropped once this panel is gone (the window closed, the
    // language changed).
    m_lookup(*pid, this, [guard = QPointer<PidLookupPanel>(this)](const std::optional<AttachedProcess> &process) {
        if (guard)
            guard->applyLookupResult(process);
    });
}

void PidLookupPanel::applyLookupResult(const std::optional<AttachedProcess> &process)
{
    m_result = process;
    // A lookup that found nothing is shown as not found.
    m_error = !process;
    m_lookingUp = false;
    showState();
}

void PidLookupPanel::setAttachedPids(const QSet<qint32> &pids)
{
    m_resultView->processModel()->setAttachedPids(pids);
}

void PidLookupPanel::showState()
{
    m_button->setEnabled(!m_field->text().isEmpty() && !m_lookingUp);
    m_busy->setVisible(m_lookingUp);
    m_notFound->setVisible(m_error);
    if (m_error)
        m_notFoundText->setText(localized(QStringLiteral("processPicker.pidNotFound"), {m_lookedUpText}));
    // The list always gets the single result or an empty list, so no stale row remains.
    m_resultView->processModel()->setProcesses(m_result ? QList<AttachedProcess>{*m_result} : QList<AttachedProcess>{},
                                               false);
    if (m_result) {
        // Computed only with a result, so row 0 exists. The height is one row plus the view's
        // spacing on both sides and 2 more pixels, so the row shows without scrolling.
        const int rowHeight = m_resultView->sizeHintForRow(0);
        m_resultView->setFixedHeight(rowHeight + 2 * m_resultView->spacing() + 2);
    }
    m_resultView->setVisible(bool(m_result));
}
