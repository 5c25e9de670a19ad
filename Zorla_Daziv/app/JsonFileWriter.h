#pragma once

#include "state/JsonCodec.h"

#include <QJsonArray>
#include <QString>

// Writes a JSON array pretty-printed with sorted keys, atomically, mode 0600.
// A failure is logged ("[App] ❌ …") and answered as false; the old file stays.
bool writeJSONArray(const QJsonArray &array, const QString &path);

template <typename T>
bool writeJSONFile(const QList<T> &records, const QString &path)
{
    return writeJSONArray(JsonCodec::recordArray(records), path);
}
