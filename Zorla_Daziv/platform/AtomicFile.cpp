#include "platform/AtomicFile.h"

#include "platform/Diagnostics.h"

#include <QFileInfo>
#include <QSaveFile>

namespace AtomicFile {

bool write(const QString &path, const QByteArray &bytes, QStringView component, const QString &what)
{
    QSaveFile file(path);
    QString error;
    // The save would write through a link to its target: refused instead.
    if (QFileInfo(path).isSymLink())
        error = QStringLiteral("the file is a symbolic link; it is not followed");
    else if (!file.open(QIODevice::WriteOnly))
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
    Diagnostics::log(component, QStringLiteral("❌ Failed to write %1 file=%2 error=%3")
                                    .arg(what, QFileInfo(path).fileName(), error));
    return false;
}

} // namespace AtomicFile
