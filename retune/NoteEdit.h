#pragma once

#include <cstdint>
#include <map>
#include <vector>

/*  Everything the user changed on one sung note. A track keeps its edits as
    an edit map keyed by the note's index in its AnalysisResult; a note
    without an entry is sung as recorded, as if its entry held the default
    NoteEdit. A plain value type: copies are deep.

    Design notes
    - The drawn lines (`penLine`, `speedLine`) hold one value per 10 ms frame
      of the edited timeline; value j belongs to frame firstFrame + j. NaN
      marks a frame without a point.
    - `extendBefore` and `extendAfter` only widen the rendered span (the
      harmony voices set them); like `scale` and the lines' first frames they
      never make an edit audible on their own.
    - Every member function is pure and may run on any thread. */
struct NoteEdit
{
    double cents = 0.0;         // pitch offset of the whole note
    double vibrato = 1.0;       // scale of the sung vibrato
    double drift = 1.0;         // scale of the slow wander about the note's centre
    double correction = 0.0;    // share of the way onto the scale note
    int32_t scale = -1;         // scale code; -1 chromatic
    double formant = 0.0;       // semitones
    double levelDb = 0.0;
    double speedMs = 0.0;       // retune speed; 0 at once
    double humanize = 0.0;
    double addVibrato = 0.0;    // cents either side
    double vibratoRate = 5.5;   // Hz
    double levelEven = 0.0;
    double sibilantsDb = 0.0;
    double breathsDb = 0.0;
    double fadeInMs = 0.0;
    double fadeOutMs = 0.0;
    double extendBefore = 0.0;  // seconds the rendered span starts before the note
    double extendAfter = 0.0;   // seconds it ends after the note
    std::vector<float> penLine; // drawn pitch (MIDI), one per 10 ms frame; NaN = no point
    int32_t penFirstFrame = 0;
    std::vector<float> speedLine; // drawn retune speed (ms) per 10 ms frame; NaN = no point
    int32_t speedFirstFrame = 0;
    bool hardTune = false;

    /** Field-by-field equality. Doubles compare as doubles (a NaN field
        makes two edits unequal); inside the drawn lines two NaNs are equal,
        since NaN there means "no point". */
    bool operator== (const NoteEdit& other) const noexcept;

    /** True when the render would hear no change. The scale, the span
        extensions and the lines' first frames are not looked at; a NaN in
        a looked-at field makes the edit non-neutral. */
    bool isNeutral() const noexcept;

    /** A copy with every field in its range; non-finite values take their
        substitutes, out-of-range scale codes become -1 and out-of-range
        line points become NaN. */
    NoteEdit clamped() const;

    /** The cents by which a note sung at MIDI pitch m moves under this
        edit's cents, correction and scale together. */
    double correctionCents (double m) const noexcept;
};

using EditMap = std::map<int, NoteEdit>;
