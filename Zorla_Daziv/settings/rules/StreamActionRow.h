#pragma once

#include "state/StreamRule.h"

#include <QWidget>

#include <functional>

// One action of the rule being edited: its position, symbol and type name,
// the controls of the parameters its type uses, and a delete button. Every
// change is handed on at once through `write`; the type never changes here.
class StreamActionRow : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const StreamAction &)> write;
        std::function<void()> remove;
        // Plays a stored sound name once; unset plays nothing.
        std::function<bool(const QString &)> playSound;
    };

    StreamActionRow(qsizetype index, const StreamAction &action, Callbacks callbacks, QWidget *parent = nullptr);

    const StreamAction &action() const { return m_action; }

    // A new action of a type with its type's one preset.
    static StreamAction newAction(StreamAction::ActionType type);

    static const QStringList &soundOptions();
    static const QStringList &colorOptions();
    static const QList<qint64> &delayOptions();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct EditorRow {
        StreamAction::ActionType type;
        void (*preset)(StreamAction::ActionConfig &config);
        void (StreamActionRow::*controls)(class QHBoxLayout *line);
    };
    static const EditorRow &editorRow(StreamAction::ActionType type);

    void addParameterControls(class QHBoxLayout *line);
    void notificationControls(QHBoxLayout *line);
    void commandControls(QHBoxLayout *line);
    void urlControls(QHBoxLayout *line);
    void clipboardControls(QHBoxLayout *line);
    void delayControls(QHBoxLayout *line);
    void colorControls(QHBoxLayout *line);
    void soundControls(QHBoxLayout *line);
    void noControls(QHBoxLayout *line);
    QWidget *textField(const QString &placeholderKey, const std::optional<QString> &value, bool emptyIsAbsent,
                       std::optional<QString> StreamAction::ActionConfig::*field);
    QWidget *colorSwatches();
    void write();

    StreamAction m_action;
    Callbacks m_callbacks;
};
