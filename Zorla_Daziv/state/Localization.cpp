#include "state/Localization.h"

// Placeholder until the language tables land: answers the key itself.
QString localized(const QString &key, const QList<QVariant> &)
{
    return key;
}
