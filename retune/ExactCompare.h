#pragma once

/** Exact floating-point equality, meant as such: defaults, neutral values
    and markers are compared exactly, and NaN equals nothing. */
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfloat-equal"
#endif
constexpr bool isExactly (double a, double b) noexcept { return a == b; }
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
