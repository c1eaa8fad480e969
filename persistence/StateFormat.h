#pragma once

#include <cstdint>

/*  The plug-in state blob: the constants its writer and its reader share.

    The blob is one track's whole saved document: magic "OXST", an int32
    version, the track's settings, the tempo segments, and (when there is an
    analysis) the analysis, the words, the edits, the embedded take and the
    harmony voices, in a fixed field order. Little-endian; ints, floats and
    doubles raw; a bool one byte; a string its UTF-8 bytes and a 0 byte; a
    float array an int32 count and the floats. No field is aligned, padded,
    sized or checksummed: a reader finds each field by reading in order. */
namespace stateformat
{
/** The first four bytes. */
constexpr char magic[4] = { 'O', 'X', 'S', 'T' };

/** The version this build writes (and the newest it reads). */
constexpr int32_t version = 39;

/** The first version whose take block carries a level divisor. */
constexpr int32_t levelDivisorSince = 35;

/** Bytes of one spectrum row (one band per byte); the blob keeps every
    second 5 ms row. */
constexpr int spectrumRowBytes = 200;

/** Bytes of the harmonics picture per f0 frame. */
constexpr int harmonicsBytesPerFrame = 32;

/** The largest embedded take block written or decoded (bytes). */
constexpr int64_t maxTakeBlockBytes = 0x3FFFFFFF;

/** The embedded take: 24-bit FLAC, its samples scaled to peak at most at
    levelCeiling (the divisor is stored beside the block). */
constexpr int takeBitsPerSample = 24;
constexpr float levelCeiling = 0.999f;

/** A stored divisor outside [1, maxLevelDivisor] (or not finite) reads as 1. */
constexpr float maxLevelDivisor = 1.0e6f;

/** A decoded take is used only when its length (s) is within this of the
    analysis' duration; the timer installs one within installTolerance. */
constexpr double takeLengthTolerance = 0.5;
constexpr double installTolerance = 0.1;

/** The longest decoded take (3 hours and a minute, in seconds) and the
    highest sample rate accepted. */
constexpr double maxTakeSeconds = 10860.0;
constexpr double maxSampleRate = 1.0e6;
} // namespace stateformat
