#pragma once

#include <QtGlobal>
#include <limits>
#include <optional>

// Arithmetic on times read back from a store or a message, which may hold any 64-bit value: a
// sum or a difference that does not fit gives a bounded answer instead of undefined behaviour.
namespace TimeSpan {

// `to - from`, or none when it does not fit.
inline std::optional<qint64> Between(qint64 from, qint64 to) {
    qint64 span = 0;
    if (__builtin_sub_overflow(to, from, &span))
        return std::nullopt;
    return span;
}

// `a + b`, held at the ends of the range.
inline qint64 SaturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

} // namespace TimeSpan
