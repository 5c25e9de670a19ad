#pragma once

#include "state/RecordList.h"
#include "state/ServiceConfig.h"

#include <QWidget>

#include <optional>

class QComboBox;
class SettingsLabel;

// The service the sandbox's events name: the chosen one while it exists,
// else the first. Without services a line says so in place of the list.
class SandboxTargetPicker : public QWidget
{
    Q_OBJECT
public:
    SandboxTargetPicker(const RecordList<ServiceConfig> &services, QWidget *parent = nullptr);

    std::optional<ServiceConfig> selected() const;
    // The sheet came on screen: with no choice made yet, the first service
    // becomes the choice.
    void settle();

Q_SIGNALS:
    // The list or the choice changed.
    void changed();

private:
    void refresh();

    const RecordList<ServiceConfig> &m_services;
    std::optional<QUuid> m_chosenId;
    SettingsLabel *m_noServices;
    QComboBox *m_list;
};
