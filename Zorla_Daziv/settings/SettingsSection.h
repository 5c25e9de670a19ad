#pragma once

#include <QWidget>

class QVBoxLayout;
class SettingsLabel;

// A group of controls in a lightly tinted rounded box that spans the pane's
// width, with an optional header above it.
class SettingsSection : public QWidget
{
    Q_OBJECT
public:
    // `header` is already localised; empty for none.
    explicit SettingsSection(const QString &header = {}, QWidget *parent = nullptr);

    // The box's column: content goes here, leading-aligned, 8 apart.
    QVBoxLayout *content() const { return m_content; }
    void addWidget(QWidget *widget);
    void addLayout(QLayout *layout);

    SettingsLabel *header() const { return m_header; } // null without one
    QWidget *box() const { return m_box; }

private:
    SettingsLabel *m_header = nullptr;
    QWidget *m_box;
    QVBoxLayout *m_content;
};
