#pragma once

#include "settings/SettingsPanes.h"

#include <QAbstractButton>

#include <functional>

class HoverFade;

// One row of the settings sidebar: a selection bar, the pane's symbol and its
// title, spanning the sidebar's width; a long title wraps onto a second line.
// Selected, it is tinted with the accent; hovered, with a faint grey that
// fades in unless the desktop asks to reduce motion. Checkable, so a screen
// reader hears which row is chosen.
class SidebarButton : public QAbstractButton
{
    Q_OBJECT
public:
    SidebarButton(const SettingsPaneEntry &pane, bool selected, std::function<void()> action, std::function<bool()> reduceMotion,
                  QWidget *parent = nullptr);

    SettingsTab tab() const { return m_pane.tab; }
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);
    bool isHovered() const;
    // 0 … 1: how far the hover tint has faded in.
    qreal hoverAmount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The row's background for its state: selection wins over hover.
    static QColor background(const QPalette &palette, bool selected, qreal hover);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void nextCheckState() override;

private:
    // Where the title lies, wrapped, in a row `width` wide.
    QRect titleRect(int width) const;

    SettingsPaneEntry m_pane;
    HoverFade *m_hover;
};
