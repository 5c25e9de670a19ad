#pragma once

#include "state/EnumNames.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <type_traits>

// Strict reading and writing of the records kept in the configuration files
// and exchanged over the HTTP API.
//
// Reading: a required key that is missing or null, a value of the wrong JSON
// type, an unknown enumeration value or a malformed UUID fails the record.
// Integers must be integral numbers inside the range of their type (30.0 is
// accepted as 30, 30.5 is not); Booleans are never numbers and numbers never
// Booleans. Optional keys read as absent when missing or null. Unknown keys
// are ignored.
//
// Writing: UUIDs in upper case, optional fields left out when absent.

namespace JsonCodec {

QString uuidText(const QUuid &id);
// Canonical 36-character form in either case; anything else gives a null id.
QUuid parseUuid(const QString &text);

// Value-level decoders; each answers nothing when the value has the wrong form.
std::optional<QString> toString(const QJsonValue &v);
std::optional<bool> toBool(const QJsonValue &v);
std::optional<qint64> toInt64(const QJsonValue &v);
std::optional<qint32> toInt32(const QJsonValue &v);
std::optional<double> toDouble(const QJsonValue &v);
std::optional<QUuid> toUuid(const QJsonValue &v);

class Reader
{
public:
    explicit Reader(const QJsonObject &object) : m_object(object) {}

    bool ok() const { return m_error.isEmpty(); }
    // The first failure, as "key: reason".
    QString error() const { return m_error; }

    QString string(const QString &key);
    bool boolean(const QString &key);
    qint64 int64(const QString &key);
    qint32 int32(const QString &key);
    double number(const QString &key);
    QUuid uuid(const QString &key);
    QStringList stringList(const QString &key);
    QList<QUuid> uuidList(const QString &key);

    std::optional<QString> optionalString(const QString &key);
    std::optional<qint64> optionalInt64(const QString &key);
    std::optional<double> optionalNumber(const QString &key);
    std::optional<QStringList> optionalStringList(const QString &key);
    std::optional<QList<QUuid>> optionalUuidList(const QString &key);

    // The end of a record's decoding: the record when every read succeeded,
    // else nothing, with the first failure in *error.
    template <typename T>
    std::optional<T> result(T value, QString *error) const
    {
        if (!ok()) {
            if (error)
                *error = m_error;
            return std::nullopt;
        }
        return value;
    }

    // A string-valued enumeration, matched exactly against its names.
    template <NamedEnum E>
    E enumeration(const QString &key)
    {
        const QString text = string(key);
        if (!ok())
            return E{};
        const std::optional<E> value = fromString<E>(text);
        if (!value) {
            fail(key, QStringLiteral("unknown value \"%1\"").arg(text));
            return E{};
        }
        return *value;
    }

    template <NamedEnum E>
    std::optional<E> optionalEnumeration(const QString &key)
    {
        const std::optional<QString> text = optionalString(key);
        if (!text)
            return std::nullopt;
        const std::optional<E> value = fromString<E>(*text);
        if (!value)
            fail(key, QStringLiteral("unknown value \"%1\"").arg(*text));
        return value;
    }

    // An array of records; `decode` is a function (const QJsonObject&, QString *error) -> std::optional<T>.
    template <typename T, typename Decode>
    QList<T> records(const QString &key, Decode decode)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) {
            fail(key, QStringLiteral("missing"));
            return {};
        }
        return recordsFrom<T>(key, v, decode);
    }

    template <typename T, typename Decode>
    std::optional<QList<T>> optionalRecords(const QString &key, Decode decode)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        QList<T> list = recordsFrom<T>(key, v, decode);
        if (!ok())
            return std::nullopt;
        return list;
    }

    // A nested record held in one key.
    template <typename T, typename Decode>
    T record(const QString &key, Decode decode)
    {
        const QJsonValue v = m_object.value(key);
        if (!v.isObject()) {
            fail(key, v.isUndefined() || v.isNull() ? QStringLiteral("missing") : QStringLiteral("expected an object"));
            return T{};
        }
        QString inner;
        std::optional<T> value = decode(v.toObject(), &inner);
        if (!value) {
            fail(key, inner);
            return T{};
        }
        return *value;
    }

    // Raw access for records with their own shapes.
    QJsonValue value(const QString &key) const { return m_object.value(key); }
    void fail(const QString &key, const QString &reason);

private:
    template <typename T, typename Decode>
    QList<T> recordsFrom(const QString &key, const QJsonValue &v, Decode decode)
    {
        if (!v.isArray()) {
            fail(key, QStringLiteral("expected an array"));
            return {};
        }
        const QJsonArray array = v.toArray();
        QList<T> list;
        list.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString where = QStringLiteral("%1[%2]").arg(key).arg(i);
            if (!array.at(i).isObject()) {
                fail(where, QStringLiteral("expected an object"));
                return {};
            }
            QString inner;
            std::optional<T> item = decode(array.at(i).toObject(), &inner);
            if (!item) {
                fail(where, inner);
                return {};
            }
            list.append(std::move(*item));
        }
        return list;
    }

    template <typename T, typename Convert>
    std::optional<T> read(const QString &key, bool required, Convert convert, const char *expected);

    QJsonObject m_object;
    QString m_error;
};

// Writes an optional field only when it holds a value: UUIDs as their
// upper-case text, enumerations as their names, anything else as is.
template <typename T>
void putOptional(QJsonObject &o, const QString &key, const std::optional<T> &v)
{
    if (!v)
        return;
    if constexpr (std::is_same_v<T, QUuid>)
        o.insert(key, uuidText(*v));
    else if constexpr (NamedEnum<T>)
        o.insert(key, toString(*v));
    else
        o.insert(key, *v);
}

QJsonArray uuidArray(const QList<QUuid> &ids);

template <typename T>
QJsonArray recordArray(const QList<T> &records)
{
    QJsonArray array;
    for (const T &r : records)
        array.append(r.toJson());
    return array;
}

// Decodes a whole array of records: one bad record fails the whole list.
template <typename T>
std::optional<QList<T>> decodeArray(const QJsonArray &array, QString *error = nullptr)
{
    QList<T> list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString inner;
        std::optional<T> item = array.at(i).isObject() ? T::fromJson(array.at(i).toObject(), &inner) : std::nullopt;
        if (!item) {
            if (error)
                *error = QStringLiteral("[%1]: %2").arg(i).arg(inner.isEmpty() ? QStringLiteral("expected an object") : inner);
            return std::nullopt;
        }
        list.append(std::move(*item));
    }
    return list;
}

} // namespace JsonCodec
