#pragma once

#include "state/ProcessFilterRule.h"

#include <QWidget>

class SwitchToggle;

// One stored process filter rule in the pane: a dot (green while enabled), the
// name, the default badge, the type's icon and name and the quoted pattern;
// then its switch, edit and delete (disabled for the default rule).
class ProcessFilterRow : public QWidget
{
    Q_OBJECT
public:
    explicit ProcessFilterRow(const ProcessFilterRule &rule, QWidget *parent = nullptr);

Q_SIGNALS:
    void enabledToggled(bool enabled);
    void editClicked();
    void deleteClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_enabled;
    QWidget *m_dotPlace = nullptr;
};
