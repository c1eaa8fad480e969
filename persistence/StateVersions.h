#pragma once

#include <cstdint>

/*  What the older versions of the state blob store differently from the
    newest: the first version of each field that moved in or changed, and the
    retune speed of the unit used before version 32. The reader asks these
    instead of spreading version numbers through its steps. */
namespace stateversions
{
constexpr int32_t tempoMap = 2;
constexpr int32_t soundsSolo = 3;
constexpr int32_t spectrumShown = 4;
constexpr int32_t spectrumBlock = 5;
constexpr int32_t spectrumKept = 7; // 5 and 6 store a spectrum the reader drops
constexpr int32_t lanesHeight = 7;
constexpr int32_t harmonicsBlock = 8;
constexpr int32_t guideMixFloat = 9; // with the three MIDI flags
constexpr int32_t followPlayhead = 10;
constexpr int32_t edits = 11;
constexpr int32_t editCorrection = 12;
constexpr int32_t flagsAfterEdits = 13;  // 13 ... 26: reserved flag and show harmonics follow the edits
constexpr int32_t scaleAfterEdits = 14;  // 14 ... 26: the chosen scale follows them
constexpr int32_t editScaleFormantLevel = 14;
constexpr int32_t sungTimes = 15;
constexpr int32_t editSpeedHumanizeVibrato = 16;
constexpr int32_t editPenLine = 17;
constexpr int32_t beats = 18;
constexpr int32_t editLevelEvenFades = 19;
constexpr int32_t editNoiseLevels = 20;
constexpr int32_t pitchLine = 21; // with the onset strength and the decode settings
constexpr int32_t editSpeedLine = 22;
constexpr int32_t barsFrom = 23;  // with the fixed tempo and the beats a bar
constexpr int32_t noisePhones = 24;
constexpr int32_t editHardTune = 25; // before it, hard tune is derived
constexpr int32_t breathMask = 26;
constexpr int32_t flagsInHeader = 27; // the reserved flag, show harmonics and the chosen scale
constexpr int32_t takeAudio = 28;
constexpr int32_t harmonyVoices = 29;
constexpr int32_t voiceSoloPan = 30;
constexpr int32_t voiceFormant = 31;
constexpr int32_t speedInMs = 32; // before it, retune speeds are in the old unit
constexpr int32_t intendedMidi = 33;
constexpr int32_t vowelLine = 34;
constexpr int32_t linkDigest = 36;
constexpr int32_t notesChangedByHand = 37;
constexpr int32_t takeFingerprintField = 38; // 38 stores it, only 39 means it
constexpr int32_t takeFingerprintMeant = 39;

/** A retune speed of the old unit in milliseconds: piecewise linear through
    the old table, linear beyond its last row; 0 or less (and NaN) unchanged. */
double speedMsFromOldUnit (double old) noexcept;
} // namespace stateversions
