#pragma once

#include "widgets/Palette.h"

#include <QAbstractButton>

#include <functional>

// A square 28 × 28 icon button with a faint rounded background; its label is
// only the tooltip and the accessible name.
class ActionButton : public QAbstractButton
{
    Q_OBJECT
public:
    ActionButton(const QString &icon, const QString &label, const DynamicColor &color, std::function<void()> action,
                 QWidget *parent = nullptr);

    QString symbol() const { return m_icon; }
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    void setColor(const DynamicColor &color);
    // While `reason` is not empty the button stays in the Tab chain but cannot
    // act, looks disabled and says the reason (InertControl); empty: it acts.
    // A button that may become unavailable is told so once, right after it is
    // made, before a screen reader asks about it.
    void setUnavailable(const QString &reason);
    // Lets it act again, saying `description`: told as one change
    // (InertControl::release).
    void setAvailable(const QString &description);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QString m_label;
    DynamicColor m_color;
};
