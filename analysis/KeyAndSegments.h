#pragma once

#include "core/AnalysisResult.h"
#include "core/PitchLine.h"
#include "core/TakeSummary.h"

#include <array>
#include <vector>

/*  The tonal half of the take summary: the key of the decoded notes, and the
    stretches of steady voiced pitch of the pitch line that the editor draws
    as the sung curve. Pure functions on the calling (Analysis) thread. */

/** The Krumhansl-Kessler probe-tone profiles, index 0 the tonic. */
extern const std::array<double, 12> majorKeyProfile;
extern const std::array<double, 12> minorKeyProfile;

/** The key whose profile correlates best with the notes' duration per pitch
    class; not found with fewer than 4 notes or under 1 s of notes. Notes in
    any order. */
TakeKey estimateKey (const std::vector<Note>& notes);

/** Pearson correlation of a[0..n) and b[0..n); 0 when either is flat. */
double correlation (const double* a, const double* b, int n);

/** Segments of steady voiced pitch: each a flat vector of (time s, MIDI
    pitch) pairs rounded to 1 ms and 0.01 semitone, at least 3 pairs. A
    segment ends at a gap of more than 1.5 hops + 0.08 s or a jump of more
    than a semitone between voiced frames. */
std::vector<std::vector<double>> voicedSegments (const PitchLine& line, double minConfidence);
