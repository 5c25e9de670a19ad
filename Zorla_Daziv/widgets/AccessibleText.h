#pragma once

#include <QWidget>

// Qt tells a screen reader of every name or description set, changed or
// not, and a reader speaks the focused control again for each: a view that
// sets them on every refresh sets them through these, which pass an
// unchanged text by.
namespace AccessibleText {

inline void setName(QWidget *widget, const QString &name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

inline void setDescription(QWidget *widget, const QString &description)
{
    if (widget->accessibleDescription() != description)
        widget->setAccessibleDescription(description);
}

} // namespace AccessibleText
