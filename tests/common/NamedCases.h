#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

// How many of the values 0 to 63 of an enumeration are named cases, read
// from the compiler's own name of a template argument: a named case prints
// as its name, any other value as a cast, "(E)9". So a test can tell a case
// added to the enumeration without its row in a table.
namespace NamedCases {

template <auto Value>
constexpr bool isNamed()
{
    const std::string_view name = __PRETTY_FUNCTION__;
    const std::size_t at = name.rfind(" = ");
    return at != std::string_view::npos && name.at(at + 3) != '(';
}

template <typename E, std::size_t... I>
constexpr std::size_t count(std::index_sequence<I...>)
{
    return (std::size_t(isNamed<E(I)>()) + ...);
}

template <typename E>
constexpr std::size_t count()
{
    return count<E>(std::make_index_sequence<64>());
}

} // namespace NamedCases
