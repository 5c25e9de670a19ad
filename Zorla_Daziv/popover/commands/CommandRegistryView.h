#pragma once

#include "state/Command.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class CommandPopoverRow;
class DazivState;
class PillButton;
class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class ToneLabel;

// The popover's commands page: a search field, one chip per service and the
// registry's commands in stored order, each with a play button that runs it
// in a terminal at once. The page only reads the store; the search and the
// chosen service start empty each time it is built.
class CommandRegistryView : public QWidget
{
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onBack;
        std::function<void()> openSettings;
        std::function<void(const Command &)> run;
    };

    CommandRegistryView(DazivState &state, Actions actions, QWidget *parent = nullptr);

    void setSearchText(const QString &text);
    const std::optional<QUuid> &filterServiceId() const { return m_filterServiceId; }
    void setFilterServiceId(const std::optional<QUuid> &id);

    // The commands shown, in stored order.
    QList<Command> filteredCommands() const;
    // The rows and chips on screen, in order; for tests.
    QList<CommandPopoverRow *> shownRows() const;
    QList<PillButton *> chips() const { return m_chips; }
    bool showsNoCommandsText() const;

private:
    QWidget *buildSearchRow();
    void refreshChips();
    void refreshChipLooks();
    // Tab goes search, chips, then the rows' play buttons, as they read.
    void followReadingOrder();
    void refreshList();

    DazivState &m_state;
    Actions m_actions;
    std::optional<QUuid> m_filterServiceId;

    QTimer *m_coalesce;
    QLineEdit *m_search = nullptr;
    QScrollArea *m_chipArea = nullptr;
    QWidget *m_chipDivider = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    QList<PillButton *> m_chips;
    QList<std::optional<QUuid>> m_chipIds;
    QStringList m_chipLabels;
    QVBoxLayout *m_listColumn = nullptr;
    QHash<QPair<QUuid, int>, CommandPopoverRow *> m_rows;
    QList<CommandPopoverRow *> m_shown;
    ToneLabel *m_empty = nullptr;
};
