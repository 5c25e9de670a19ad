#pragma once

#include "popover/BulkActionMenu.h"
#include "popover/dashboard/DashboardActions.h"
#include "state/Command.h"

#include <QMap>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class DashboardView;
class DazivState;
class PopoverViewState;
class FooterIconButton;
class LanguageManager;
class SymbolButton;
class QStackedWidget;
class QTimer;

// The popover's root view: a header (title, bulk menu, settings button), the
// page area and, on the dashboard only, a footer leading to the other pages
// and the process picker. It owns which page shows and the one-shot picker
// request; a language change rebuilds everything inside with the new texts
// and keeps the page.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    enum class PopoverView { dashboard, commands, logs, timeline };

    struct Actions {
        BulkActionMenu::Actions bulk;
        std::function<void()> openSettings;
        std::function<void()> openProcessPicker;
        // When set, the header offers Quit in its More menu (with the tray
        // too: the tray's own menu is out of a screen reader's reach).
        std::function<void()> quit;
        // The commands page's play buttons.
        std::function<void(const Command &)> runCommand;
        // The dashboard's service, profile, attached-process and peer actions.
        DashboardActions dashboard;
    };

    ContentView(DazivState &state, PopoverViewState &view, LanguageManager &languages, Actions actions, std::function<bool()> reduceMotion,
                QWidget *parent = nullptr);

    PopoverView currentView() const { return m_currentView; }
    void setCurrentView(PopoverView view);
    // The logs page's way back: narrows the popover, then the dashboard.
    void showDashboard();

    bool showProcessPicker() const { return m_showProcessPicker; }
    void setShowProcessPicker(bool show);

    // The parts of the current build, for the host and tests.
    QWidget *page(PopoverView view) const;
    BulkActionMenu *bulkMenu() const { return m_bulkMenu; }
    QWidget *footer() const { return m_footer; }
    QWidget *header() const { return m_header; }
    DashboardView *dashboard() const { return m_dashboard; }

protected:
    // Tab follows the page: header, the page's sections top to bottom,
    // footer, rows made later included.
    bool focusNextPrevChild(bool next) override;

private:
    void rebuild();
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildFooter(QWidget *parent);
    void refreshCounts();
    // A bulk action chosen: the menu keeps its name still until it settles.
    void beginBulk(bool starts);
    // Once nothing starts or stops any more, the menu settles and tells the
    // services that failed on the way.
    void followBulk();
    void showCurrentPage();
    // Builds the current page's view anew and drops the other pages' views.
    void mountPages();

    DazivState &m_state;
    PopoverViewState &m_view;
    LanguageManager &m_languages;
    Actions m_actions;
    std::function<bool()> m_reduceMotion;
    PopoverView m_currentView = PopoverView::dashboard;
    bool m_showProcessPicker = false;
    // The bulk action under way: whether it starts services, and the
    // services that had failed before it.
    struct Bulk {
        bool starts = false;
        QSet<QUuid> failedBefore;
    };
    std::optional<Bulk> m_bulk;

    QTimer *m_coalesce;
    QWidget *m_body = nullptr;
    QWidget *m_header = nullptr;
    BulkActionMenu *m_bulkMenu = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_footerDivider = nullptr;
    QWidget *m_footer = nullptr;
    // The footer's way to each page, where the focus comes back from it.
    QMap<PopoverView, QWidget *> m_pageButtons;
    DashboardView *m_dashboard = nullptr;
};
