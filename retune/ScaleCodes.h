#pragma once

#include <cstdint>

/*  Scale codes: one int32 naming the scale a pitch is pulled onto.
    - negative (the default -1): chromatic, every pitch class in scale;
    - bit 24 set: bits 0-11 are the in-scale pitch classes, bits 12-23 the
      classes left as sung (bit p and bit 12 + p stand for pitch class p,
      C = 0), as the scale editor makes them;
    - 0 ... 11: the major scale on that tonic; 12 and above without bit 24:
      the natural minor scale on tonic = code mod 12. So the current-key
      numbering (pitch class, plus 12 for minor) is also a scale code.
    Pure functions, any thread. */

constexpr int32_t kScaleMaskBit = 0x1000000;
constexpr int kChromaticMask = 0xFFF;

/** The pitch class 0 ... 11 of a MIDI note, negative notes included. */
constexpr int pitchClassOf (int64_t midiNote) noexcept { return (int) (((midiNote % 12) + 12) % 12); }

/** Decodes a scale code into its 12-bit in-scale and left-as-sung masks. */
void scaleMasks (int code, int& inScale, int& leftAsSung) noexcept;

/** The pitch (MIDI, fractional) that a note at `pitch` is pulled onto: the
    nearest in-scale pitch within half an octave, the lower one on a tie.
    A pitch whose nearest note is left as sung, a scale without a usable
    class and a pitch that is not finite come back unchanged. */
double snapToScale (double pitch, int code) noexcept;

/** The in-scale candidate nearest to `pitch` among round(pitch) - 6 ...
    round(pitch) + 6 under two masks (the lower on a tie), or `pitch` itself
    when its nearest note is left as sung or no candidate counts. The hard
    tune of the target curve snaps with the same rule. */
double snapToMasks (double pitch, int inScale, int leftAsSung) noexcept;
