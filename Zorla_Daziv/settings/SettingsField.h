#pragma once

#include <QWidget>

class QLayout;
class SettingsLabel;

// A label above a control: the one way the panes name a field. The label
// is the content's buddy, so a screen reader announces the control by it.
class SettingsField : public QWidget
{
    Q_OBJECT
public:
    // `label` is already localised. The content is a control, or a row that
    // holds one; name the control with setBuddy when the content is a row.
    SettingsField(const QString &label, QWidget *content, QWidget *parent = nullptr);
    SettingsField(const QString &label, QLayout *content, QWidget *parent = nullptr);

    SettingsLabel *label() const { return m_label; }
    void setBuddy(QWidget *control);

private:
    SettingsLabel *m_label;
};
