#pragma once

#include <QHashFunctions>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>

// The string values of the enumerations kept in files and exchanged over the
// API. An enumeration lists its cases once, in declaration order, next to its
// own declaration:
//
//   template <>
//   struct EnumNames<ServiceType> {
//       static constexpr EnumName<ServiceType> table[] = {
//           {ServiceType::local, "local"}, {ServiceType::remote, "remote"}};
//   };
//
// and then has toString(value), fromString<E>(text) (exact, case-sensitive
// match; nothing for any other text), allCases<E>() in table order and qHash.
template <typename E>
struct EnumName {
    E value;
    const char *text;
};

template <typename E>
struct EnumNames;

// The table of an enumeration whose cases already have rows of their own
// elsewhere (each with `type` and `stored`), so the names are not written twice:
//   static constexpr auto table = enumNamesOf<E>(kindRows);
template <typename E, typename Row, std::size_t N>
constexpr std::array<EnumName<E>, N> enumNamesOf(const Row (&rows)[N])
{
    std::array<EnumName<E>, N> names{};
    for (std::size_t i = 0; i < N; ++i)
        names[i] = {rows[i].type, rows[i].stored};
    return names;
}

// True when row i is the row of case i, so a case finds its row by number.
template <typename Row, std::size_t N>
constexpr bool rowsInCaseOrder(const Row (&rows)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        if (std::size_t(rows[i].type) != i)
            return false;
    }
    return true;
}

template <typename E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::table; };

template <NamedEnum E>
QList<E> allCases()
{
    QList<E> cases;
    for (const EnumName<E> &entry : EnumNames<E>::table)
        cases.append(entry.value);
    return cases;
}

template <NamedEnum E>
std::optional<E> fromString(QStringView text)
{
    for (const EnumName<E> &entry : EnumNames<E>::table) {
        if (text == QLatin1String(entry.text))
            return entry.value;
    }
    return std::nullopt;
}

// Hashing, so the enumerations can key a QHash or fill a QSet. The case
// stands for its name one to one, so hashing either is the same.
template <NamedEnum E>
size_t qHash(E value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<std::underlying_type_t<E>>(value), seed);
}

// The text of any named enumeration value, taken by toString() below. The
// parameter converts on purpose: inside QCOMPARE, QTest's own toString()
// then stays the better match, so tests compare enumeration values directly.
class EnumText
{
public:
    template <NamedEnum E>
    EnumText(E value) // NOLINT(google-explicit-constructor)
    {
        for (const EnumName<E> &entry : EnumNames<E>::table) {
            if (entry.value == value) {
                m_text = entry.text;
                break;
            }
        }
    }

    QString text() const { return QString::fromLatin1(m_text); }

private:
    const char *m_text = "";
};

inline QString toString(EnumText value)
{
    return value.text();
}
