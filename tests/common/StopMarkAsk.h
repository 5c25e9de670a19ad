#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// A service's stop mark ("<leader> <asked at> <boot>") with its ask moved
// to another tick of the kernel's clock of start times: a test puts it in
// the very tick a member of the group started in, which a stop may meet
// by chance on any run.
namespace StopMarkAsk {

inline bool moveTo(const QString &path, quint64 askedAt)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QList<QByteArray> fields = file.readAll().simplified().split(' ');
    if (fields.size() != 3)
        return false;
    fields[1] = QByteArray::number(askedAt);
    const QByteArray text = fields.join(' ') + '\n';
    return file.resize(0) && file.seek(0) && file.write(text) == text.size();
}

} // namespace StopMarkAsk
