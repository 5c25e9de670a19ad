#pragma once

#include <QtGlobal>

#include <cstdint>
#include <cstring>

// Eight UTF-16 code units compared at once, in one of the processor's vector
// registers, for the passes over every line read that stop at the first run
// with something in it: the compiler makes vector code of no such loop by
// itself. The compiler's own vector type names no instruction set; it makes
// of it whatever the processor has. The units are signed here, as the
// comparisons every processor has take them: those from U+8000 on are below
// zero.
namespace UnitRun {

constexpr qsizetype length = 8;
using Units = std::int16_t __attribute__((vector_size(2 * length)));

// The run that begins at `units`, which has at least `length` of them.
inline Units at(const char16_t *units)
{
    Units run;
    std::memcpy(&run, units, sizeof run);
    return run;
}

// `unit` in every place of a run.
inline Units all(char16_t unit)
{
    return Units{} + std::int16_t(unit);
}

// Whether a comparison of runs held anywhere.
inline bool any(Units comparison)
{
    std::uint64_t words[sizeof(Units) / sizeof(std::uint64_t)];
    std::memcpy(words, &comparison, sizeof words);
    return (words[0] | words[1]) != 0;
}

} // namespace UnitRun
