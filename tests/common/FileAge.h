#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

// Shows which files of a folder a step rewrote: age them all first, then
// list the ones that are new again.
namespace FileAge {

inline void ageFiles(const QString &dir)
{
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    for (const QFileInfo &info : QDir(dir).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(old, QFileDevice::FileModificationTime);
    }
}

inline QStringList rewrittenFiles(const QString &dir)
{
    QStringList names;
    const QDateTime limit = QDateTime::currentDateTime().addDays(-1);
    for (const QFileInfo &info : QDir(dir).entryInfoList(QDir::Files))
        if (info.lastModified() > limit)
            names.append(info.fileName());
    return names;
}

} // namespace FileAge
