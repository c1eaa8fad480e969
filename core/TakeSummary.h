#pragma once

#include <cstdint>

/*  The take summary records: tempo with its bar grid, and key. */

struct TakeTempo
{
    double bpm = 0.0;
    int32_t beatsPerBar = 0; // 4, 3 or 2
    int32_t beatUnit = 0;    // always 4 when valid
    double downbeat = 0.0;   // seconds on the take's axis of one bar line
    bool valid = false;      // false: no estimate, the fields are zero
};

struct TakeKey
{
    int32_t tonic = 0;  // pitch class, 0 = C .. 11 = B
    bool minor = false;
    bool found = false;

    /** tonic + 12 when minor (0..23); -1 when no key was found. */
    int number() const noexcept { return found ? tonic + (minor ? 12 : 0) : -1; }
};
