#pragma once

#include "state/RecordList.h"
#include "state/StreamRule.h"

#include <QWidget>

class SettingsLabel;

// The sandbox's title, how many rules are on, and its close button.
class SandboxHeader : public QWidget
{
    Q_OBJECT
public:
    SandboxHeader(const RecordList<StreamRule> &rules, QWidget *parent = nullptr);

Q_SIGNALS:
    void closeClicked();

private:
    void refreshCount();

    const RecordList<StreamRule> &m_rules;
    SettingsLabel *m_count;
};
