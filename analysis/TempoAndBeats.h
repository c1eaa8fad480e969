#pragma once

#include "core/AnalysisResult.h"
#include "core/TakeSummary.h"

#include <cstdint>
#include <span>
#include <vector>

/*  The rhythmic half of the take summary: tempo, metre, bar lines and beat
    times, estimated from the decoded notes alone (no audio).

    Design notes
    - Every function is pure and runs on the calling thread (the Analysis
      thread); nothing is kept between calls.
    - Onsets are the notes' starts, weighted by the square root of their
      durations (at least 0.05 s), so long held notes count for more than
      short passing ones.
    - Frame-based steps run on a 100 frames-per-second grid; an onset falls
      on the frame nearest to its start.
    - Three estimators meet in the take summary: estimateTempo (onset
      autocorrelation refined by phase coherence), estimateBeats (a beat
      list that follows a moving tempo, which replaces the tempo when it
      finds one) and estimateTempoSimple (the fallback when neither gave a
      tempo).
    - Every search over candidates (tempos, phases, rotations) keeps the
      first candidate in scan order on a tie, so the results are
      reproducible to the bit. */

/** One accent pattern of the metre fit; the downbeat's weight first. */
struct MeterPattern
{
    int32_t beatsPerBar = 4;
    std::vector<double> accents;
};

/** The patterns the metre fit tries, in this order: 4, 3 and 2 beats. */
extern const std::vector<MeterPattern> meterPatterns;

struct MeterFit
{
    int32_t beatsPerBar = 4;
    double downbeat = 0.0; // seconds
};

struct OnsetCoherence
{
    double strength = 0.0; // 0..1: how well the onsets line up on the period
    double phase = 0.0;    // seconds in [0, period): where the grid lies
};

/** The main tempo estimate; invalid with fewer than 8 notes or when no
    period stands out. Notes in any order. */
TakeTempo estimateTempo (const std::vector<Note>& notes);

/** Beat times (seconds, ascending, on the 10 ms grid) that follow the
    singer's tempo; empty with fewer than 16 notes or a weak beat. When beats
    are found and tempo is given, it is replaced by the tempo of the median
    beat interval with its metre and downbeat. */
std::vector<double> estimateBeats (const std::vector<Note>& notes, TakeTempo* tempo = nullptr);

/** The fallback estimate: a whole bpm between 30 and 260; invalid with at
    most 4 notes or a weak coherence. */
TakeTempo estimateTempoSimple (const std::vector<Note>& notes);

/** Beats per bar and one bar line, given one beat time and the beat period
    (seconds). sortedNotes is sorted by start. */
MeterFit fitMeter (const std::vector<Note>& sortedNotes, double anchor, double period);

/** How strongly weighted onsets line up on a grid of the given period. */
OnsetCoherence onsetCoherence (std::span<const double> onsets, std::span<const double> weights, double period);

/** The time in [0, period) of the beat grid of that period. */
double bestPhase (const std::vector<Note>& sortedNotes, std::span<const double> onsets,
                  std::span<const double> weights, double period);

/** The take's beat period in seconds, and how far it stands out above the
    typical candidate. */
double beatPeriod (const std::vector<Note>& sortedNotes, double& confidence);

/** Onset strength per 10 ms frame, scaled to unit standard deviation. */
std::vector<double> onsetEnvelope (const std::vector<Note>& sortedNotes);

/** The beat period in frames for every frame of the envelope, following a
    tempo that may drift over the take; periodFrames is the overall period. */
std::vector<double> tempoPath (const std::vector<double>& envelope, double periodFrames);

/** Normalised autocorrelation of values[0..count) at fractional lags (linear
    between whole lags). */
std::vector<double> autocorrelationAt (const double* values, int64_t count, const std::vector<double>& lags);

/** Beat times (seconds) through the envelope given the period (frames) at
    every frame. */
std::vector<double> trackBeats (const std::vector<double>& envelope, const std::vector<double>& periodPerFrame);
