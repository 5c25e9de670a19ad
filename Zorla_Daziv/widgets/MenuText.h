#pragma once

#include <QString>

// Outside text (a service's name) as a menu entry's text: a "&" would
// otherwise mark a shortcut letter and vanish.
inline QString menuText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
