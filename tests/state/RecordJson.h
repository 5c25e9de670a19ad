#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

// Fixtures for the record decoding tests.
namespace RecordJson {

// One JSON value of any kind, parsed as the file reader parses it. A fixture
// that does not parse stops the run: it is a fault of the test.
inline QJsonValue value(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        qFatal("bad fixture %s: %s", text.constData(), qPrintable(error.errorString()));
    return doc.array().at(0);
}

inline QJsonObject object(const QByteArray &text)
{
    return value(text).toObject();
}

// JSON text written with single quotes, which read better inside C++ strings.
inline QByteArray singleQuoted(QByteArray text)
{
    return text.replace('\'', '"');
}

// A copy of the object with the key set; an undefined value removes the key.
inline QJsonObject with(QJsonObject o, const QString &key, const QJsonValue &v)
{
    if (v.isUndefined())
        o.remove(key);
    else
        o.insert(key, v);
    return o;
}

// The same with the value as single-quoted JSON text; an empty text removes the key.
inline QJsonObject patched(QJsonObject o, const QString &key, const QByteArray &valueText)
{
    return with(std::move(o), key,
                valueText.isEmpty() ? QJsonValue(QJsonValue::Undefined) : value(singleQuoted(valueText)));
}

inline QSet<QString> keysOf(const QJsonObject &o)
{
    const QStringList keys = o.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

} // namespace RecordJson
