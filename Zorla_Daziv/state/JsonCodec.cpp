/*
 * Decodes and encodes JSON values strictly for the configuration records. Each free function
 * converts one QJsonValue and answers nothing when the type or form is wrong. Reader wraps an
 * object and applies those converters key by key through read, keeping only the first failure. A
 * decoder can therefore read every field and then ask result for either the record or the error.
 * uuidText and uuidArray write ids in upper case, which parseUuid reads back.
 */
#include "state/JsonCodec.h"

#include <limits>

namespace JsonCodec {

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QUuid parseUuid(const QString &text)
{
    // Only the canonical hyphenated form; QUuid alone would also take braces.
    if (text.size() != 36)
        return {};
    // Indices 8, 13, 18 and 23 must be hyphens and the other 32 characters hex digits of either
    // case; a brace, space or misplaced hyphen answers a null id.
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text.at(i).unicode();
        const bool hyphenPlace = (i == 8 || i == 13 || i == 18 || i == 23);
        const bool hexDigit = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphenPlace ? c != u'-' : !hexDigit)
            return {};
    }
    return QUuid::fromString(text);
}

std::optional<QString> toString(const QJsonValue &v)
{
    // Numbers and Booleans are not turned into text.
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<bool> toBool(const QJsonValue &v)
{
    // A number, even 0 or 1, is not a Boolean.
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> toInt64(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    // toInteger answers stored integers and integral doubles that fit;
    // the smallest value doubles as the "does not fit" marker.
    constexpr qint64 marker = std::numeric_limits<qint64>::min();
    const qint64 value = v.toInteger(marker);
    // The marker is itself a valid value, so a double exactly equal to the smallest qint64 is
    // kept. Anything else that gave the marker is fractional or out of range, so 30.5 or 1e20
    // fail.
    if (value == marker && v.toDouble() != -9223372036854775808.0)
        return std::nullopt;
    return value;
}

std::optional<qint32> toInt32(const QJsonValue &v)
{
    const std::optional<qint64> wide = toInt64(v);
    // Narrows only after the 64-bit check, so 3000000000 fails here instead of wrapping.
    if (!wide || *wide < std::numeric_limits<qint32>::min() || *wide > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(*wide);
}

std::optional<double> toDouble(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<QUuid> toUuid(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    const QUuid id = parseUuid(v.toString());
    // parseUuid answers a null id both for malformed text and for the nil id, so the text is
    // compared to keep the latter.
    if (id.isNull() && v.toString() != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

void Reader::fail(const QString &key, const QString &reason)
{
    // Only the first failure is kept, so later reads of a broken record cannot change which key is
    // reported.
    if (m_error.isEmpty())
        m_error = key + QStringLiteral(": ") + reason;
}

template <typename T, typename Convert>
std::optional<T> Reader::read(const QString &key, bool required, Convert convert, const char *expected)
{
    const QJsonValue v = m_object.value(key);
    // Missing and null are treated alike. An optional key then reads as absent without failing,
    // but an optional value that is present with the wrong type still fails the record.
    if (v.isUndefined() || v.isNull()) {
        if (required)
            fail(key, QStringLiteral("missing"));
        return std::nullopt;
    }
    std::optional<T> result = convert(v);
    if (!result)
        fail(key, QStringLiteral("expected ") + QLatin1String(expected));
    return result;
}

QString Reader::string(const QString &key)
{
    // Required accessors answer a default on failure so decoding can continue; the caller learns
    // of it only through ok or result.
    return read<QString>(key, true, JsonCodec::toString, "a string").value_or(QString());
}

bool Reader::boolean(const QString &key)
{
    return read<bool>(key, true, JsonCodec::toBool, "a Boolean").value_or(false);
}

qint64 Reader::int64(const QString &key)
{
    return read<qint64>(key, true, JsonCodec::toInt64, "an integer").value_or(0);
}

qint32 Reader::int32(const QString &key)
{
    return read<qint32>(key, true, JsonCodec::toInt32, "a 32-bit integer").value_or(0);
}

double Reader::number(const QString &key)
{
    return read<double>(key, true, JsonCodec::toDouble, "a number").value_or(0.0);
}

QUuid Reader::uuid(const QString &key)
{
    return read<QUuid>(key, true, JsonCodec::toUuid, "a UUID").value_or(QUuid());
}

namespace {

std::optional<QStringList> toStringList(const QJsonValue &v)
{
    if (!v.isArray())
        return std::nullopt;
    QStringList list;
    // One non-string item fails the whole array; no partial list is returned.
    for (const QJsonValue &item : v.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

std::optional<QList<QUuid>> toUuidList(const QJsonValue &v)
{
    if (!v.isArray())
        return std::nullopt;
    QList<QUuid> list;
    for (const QJsonValue &item : v.toArray()) {
        const std::optional<QUuid> id = toUuid(item);
        if (!id)
            return std::nullopt;
        list.append(*id);
    }
    return list;
}

} // namespace

QStringList Reader::stringList(const QString &key)
{
    return read<QStringList>(key, true, toStringList, "an array of strings").value_or(QStringList());
}

QList<QUuid> Reader::uuidList(const QString &key)
{
    return read<QList<QUuid>>(key, true, toUuidList, "an array of UUIDs").value_or(QList<QUuid>());
}

std::optional<QString> Reader::optionalString(const QString &key)
{
    return read<QString>(key, false, JsonCodec::toString, "a string");
}

std::optional<qint64> Reader::optionalInt64(const QString &key)
{
    return read<qint64>(key, false, JsonCodec::toInt64, "an integer");
}

std::optional<double> Reader::optionalNumber(const QString &key)
{
    return read<double>(key, false, JsonCodec::toDouble, "a number");
}

std::optional<QStringList> Reader::optionalStringList(const QString &key)
{
    return read<QStringList>(key, false, toStringList, "an array of strings");
}

std::optional<QList<QUuid>> Reader::optionalUuidList(const QString &key)
{
    return read<QList<QUuid>>(key, false, toUuidList, "an array of UUIDs");
}

QJsonArray uuidArray(const QList<QUuid> &ids)
{
    QJsonArray array;
    for (const QUuid &id : ids)
        array.append(uuidText(id));
    return array;
}

} // namespace JsonCodec
