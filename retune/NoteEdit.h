#pragma once

#include <cstdint>
#include <map>
#include <vector>

/*  Everything the user changed on one sung note. A track keeps its edits as
    an edit map keyed by the note's index in its AnalysisResult; a note
    without an entry is sung as recorded, as if its entry held the default
    NoteEdit. A plain value type: copies are deep. */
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

    bool operator== (const NoteEdit&) const = default;

    /** True when the edit changes nothing (the span extensions never count). */
    bool isNeutral() const
    {
        NoteEdit other = *this;
        other.extendBefore = 0.0;
        other.extendAfter = 0.0;
        return other == NoteEdit {};
    }
};

using EditMap = std::map<int, NoteEdit>;
