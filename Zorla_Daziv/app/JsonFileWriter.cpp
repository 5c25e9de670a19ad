#include "app/JsonFileWriter.h"

#include "platform/AtomicFile.h"

#include <QJsonDocument>

bool writeJSONArray(const QJsonArray &array, const QString &path)
{
    // QJsonObject keeps its keys sorted, so Indented output is sorted too.
    return AtomicFile::write(path, QJsonDocument(array).toJson(QJsonDocument::Indented), u"App",
                             QStringLiteral("configuration"));
}
