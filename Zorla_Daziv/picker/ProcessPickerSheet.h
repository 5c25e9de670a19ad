#pragma once

#include "picker/PickerContext.h"
#include "picker/PickerTab.h"
#include "state/ProcessFilterMatcher.h"
#include "state/ProcessFilterRule.h"

#include <QList>
#include <QWidget>

#include <functional>

class ChipScrollArea;
class PickerTabChip;
class PidLookupPanel;
class SymbolButton;
class ProcessListView;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class ToneLabel;

// The process picker: the user's running processes less those of the
// configured services, in an All tab, one tab per enabled process filter
// rule and a PID tab, narrowed by a typed text; each row's switch attaches
// or detaches its process. A scan starts at once and with the refresh
// button; it runs off the main thread and its answer is dropped once the
// picker is gone.
class ProcessPickerSheet : public QWidget
{
    Q_OBJECT
public:
    // Lists over this many select the first enabled rule's tab.
    static constexpr int manyProcesses = 100;

    // `close` closes the picker's window.
    ProcessPickerSheet(const PickerContext &context, std::function<void()> close, QWidget *parent = nullptr);

    void scan();
    void applyScanResult(const QList<AttachedProcess> &processes);
    void setAttached(bool attached, const AttachedProcess &process);
    void selectTab(const PickerTab &tab);
    void setFilter(const QString &filter);

    const QList<AttachedProcess> &processes() const { return m_processes; }
    PickerTab selectedTab() const { return m_selectedTab; }
    bool isScanning() const { return m_scanning; }
    // The rows the list shows now.

    SymbolButton *refreshButton() const { return m_refresh; }
    QList<PickerTabChip *> tabChips() const;
    PickerTabChip *chip(const PickerTab &tab) const;
    QLineEdit *filterField() const { return m_filterField; }
    ProcessListView *list() const { return m_list; }
    QLabel *emptyText() const { return m_empty; }
    PidLookupPanel *pidPanel() const { return m_pidPanel; }
    ToneLabel *footerText() const { return m_footer; }
    QPushButton *doneButton() const { return m_done; }

private:
    struct Chip {
        PickerTab tab;
        PickerTabChip *widget;
    };

    QWidget *header();
    QWidget *searchBox();
    QWidget *footer();
    void scheduleRefresh();
    void refresh();
    void rebuildChips(const QList<ProcessFilterRule> &enabled);
    void refreshAttached();

    PickerContext m_context;
    std::function<void()> m_close;
    ProcessFilterMatcher m_matcher;

    QList<AttachedProcess> m_processes;
    QString m_filter;
    PickerTab m_selectedTab;
    bool m_scanning = false;
    bool m_refreshHadFocus = false;

    SymbolButton *m_refresh = nullptr;
    ChipScrollArea *m_chipArea = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    QList<Chip> m_chips;
    QList<ProcessFilterRule> m_chipRules;
    QWidget *m_searchBox = nullptr;
    QLineEdit *m_filterField = nullptr;
    QWidget *m_searchDivider = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_empty = nullptr;
    ProcessListView *m_list = nullptr;
    PidLookupPanel *m_pidPanel = nullptr;
    ToneLabel *m_footer = nullptr;
    QPushButton *m_done = nullptr;
    QTimer *m_refreshTimer = nullptr;
};
