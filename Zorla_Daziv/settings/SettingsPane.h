#pragma once

#include <QWidget>

// One pane of the settings window: one class per sidebar row, named with its
// title and symbol in the table of panes (SettingsPanes.cpp), which makes it.
//
// A pane's life is short on purpose. The view makes it afresh each time its
// tab is shown and again after a change of language, so the constructor
// reads everything the pane shows and builds every text in the language in
// force; view state (a draft being edited, a typed port) lives only as long
// as the pane. There is no retranslate step: rebuilding is the one way a
// pane follows the language.
//
// Panes that edit a list of the store keep the item in a draft and write it
// on Save (then save the configuration); panes that edit preferences write
// each change at once and have no Save button.
class SettingsPane : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The window is closing and the whole configuration is saved right
    // after. A pane holding an unsaved draft drops it here, so nothing
    // half-edited reaches the files. Leaving the pane for another tab simply
    // destroys it, which drops the draft too.
    virtual void windowWillClose() {}
};
