#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// Every user-visible text is a dotted key resolved in the selected language's
// table, then in the English table, else shown as the key itself. Texts with
// values are templates filled with the positional arguments.
QString localized(const QString &key, const QList<QVariant> &args = {});
