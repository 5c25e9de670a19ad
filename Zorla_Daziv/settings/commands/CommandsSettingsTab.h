#pragma once

#include "settings/SettingsContext.h"
#include "settings/RowFocus.h"
#include "settings/SettingsPane.h"
#include "settings/commands/VariablePromptSheet.h"
#include "state/Command.h"

#include <QHash>
#include <QPointer>
#include <QUuid>

#include <optional>

class CommandEditorForm;
class CommandRow;
class ConfigModel;
class PillButton;
class QHBoxLayout;
class QScrollArea;
class QTimer;
class SettingsLabel;
class SettingsSection;

// The Commands pane: the registry in the order of each command's `order`,
// narrowed to one service by the filter strip, with move, edit, delete and
// run on every row. New commands come from the header's add button. The
// editor opens below the list for a new command and in place of the row
// for a stored one. A command whose text holds variables asks for their
// values first. Delete and the moves change the store and save at once;
// choosing a filter, opening the editor and running change nothing stored.
class CommandsSettingsTab : public SettingsPane
{
    Q_OBJECT
public:
    CommandsSettingsTab(const SettingsContext &context, QWidget *parent = nullptr);

    // The commands shown: stable-sorted by order, then those of the chosen
    // service (a command of no service matches none).
    QList<Command> filteredCommands() const;
    std::optional<QString> serviceName(const QUuid &serviceId) const;
    std::optional<QString> serviceIcon(const QUuid &serviceId) const;

    const std::optional<QUuid> &filterServiceId() const { return m_filterServiceId; }
    void setFilterServiceId(const std::optional<QUuid> &serviceId);

    void startNewCommand();
    void beginEdit(const Command &command);
    void saveEdit();
    void cancelEdit();
    void deleteCommand(const Command &command);
    void moveCommandUp(const Command &command);
    void moveCommandDown(const Command &command);
    void runCommand(const Command &command);
    void runSubstituted(const QString &finishedText, const Command &prompted);

    void windowWillClose() override;

    // The editor's working copy; none while no editor is open.
    std::optional<Command> editDraft() const;
    bool isCreatingNew() const { return m_creatingNew; }
    const std::optional<QUuid> &editingCommandId() const { return m_editingId; }
    const std::optional<QUuid> &runPromptCommandId() const { return m_runPromptId; }
    CommandEditorForm *editor() const { return m_editor; }
    VariablePromptSheet *prompt() const { return m_prompt.data(); }
    // The rows on screen, in order; for tests.
    QList<CommandRow *> shownRows() const;
    QList<PillButton *> chips() const { return m_chips; }

private:
    void scheduleRefresh();
    void refresh();
    void refreshChips();
    void openEditor(const Command &draft, bool creatingNew);
    void closeEditor();
    void move(const Command &command, qsizetype by);
    // The next refresh gives the keyboard to the row's Edit, else to Add.
    void focusOnRow(const std::optional<QUuid> &id);
    void save();
    void followReadingOrder();
    void reveal(QWidget *widget);

    SettingsContext m_context;
    ConfigModel &m_config;
    std::optional<QUuid> m_editingId;
    bool m_creatingNew = false;
    std::optional<QUuid> m_runPromptId;
    std::optional<QUuid> m_filterServiceId;

    QTimer *m_refresh;
    RowFocus m_focus;
    QWidget *m_add;
    QScrollArea *m_chipArea;
    QHBoxLayout *m_chipRow;
    QList<PillButton *> m_chips;
    QList<std::optional<QUuid>> m_chipIds;
    QStringList m_chipLabels;
    SettingsSection *m_list;
    SettingsLabel *m_empty;
    SettingsSection *m_newSection;
    QHash<QPair<QUuid, int>, CommandRow *> m_rows;
    QList<CommandRow *> m_shown;
    QList<QWidget *> m_dividers;
    CommandEditorForm *m_editor = nullptr;
    QPointer<VariablePromptSheet> m_prompt;
};
