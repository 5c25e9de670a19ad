#include "app/JsonFileWriter.h"

#include "platform/Diagnostics.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

bool writeJSONArray(const QJsonArray &array, const QString &path)
{
    // QJsonObject keeps its keys sorted, so Indented output is sorted too.
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly))
        error = file.errorString();
    else if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        error = QStringLiteral("cannot set file mode");
    else if (file.write(bytes) != bytes.size())
        error = file.errorString();
    else if (!file.commit())
        error = file.errorString();
    if (error.isEmpty())
        return true;
    file.cancelWriting();
    Diagnostics::line(QStringLiteral("[App] ❌ Failed to write configuration file=%1 error=%2")
                          .arg(QFileInfo(path).fileName(), error));
    return false;
}
