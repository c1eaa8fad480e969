#pragma once

#include "core/AnalysisResult.h"
#include "core/PitchLine.h"

#include <utility>
#include <vector>

/*  Model-free note cuts of a pitch line. The notes are never shown: they
    give the note segmenter two prior features (near a heuristic note start,
    inside a heuristic note), which the learned model refines. Only each
    note's start and duration are set.

    The method: voiced frames are grouped into runs; each run's pitch is
    median filtered and smoothed and cut where it moves to a new level; each
    level is cut again at dips of the frame level and at strong onsets; the
    pieces long enough become notes, and very short inner notes that glide
    between two others disappear into the note before them.

    Pure functions on the calling (analysis) thread. */

struct HeuristicSettings
{
    double minConfidence = 0.6;  // a voiced frame needs at least this confidence
    double minRms = 0.0015;      // lowest level gate
    double quietFactor = 4.0;    // gate factor on the 10th-percentile RMS
    double loudFactor = 0.12;    // gate factor on the 90th-percentile RMS
    double maxGap = 0.04;        // seconds: longest unvoiced gap inside a run
    double minNote = 0.03;       // seconds: shortest note
    double glideMaxLength = 0.09; // seconds: notes not longer are tested as glides
    double glideCents = 110.0;   // travel from which a short note is a glide
    double steadyShare = 0.6;    // share of frames near the median that makes it steady
    double medianWidth = 0.045;  // seconds: half-width of the pitch median filter
    double smoothWidth = 0.12;   // seconds: width of the pitch moving average
    double stepSemitones = 0.75; // distance from the level that starts a new one
    double minStep = 0.045;      // seconds: shortest new pitch level
    double dipShare = 0.3;       // a dip starts below this share of the recent peak
    double onsetMads = 12.0;     // onset threshold in MADs above the median
    double onsetMargin = 0.06;   // seconds onset cuts keep from ends and other cuts
};

/** A half-open range of frames [first, second). */
using FrameRange = std::pair<int, int>;

/** Seconds to frames at hop: floor (seconds / hop + 0.5). */
int framesOf (double seconds, double hop) noexcept;

/** The level below which frames count as unvoiced; 0 when no frame has any
    level. */
double levelGate (const PitchLine& line, const HeuristicSettings& settings);

/** Groups voiced frames into runs; a gap of more than maxGapFrames unvoiced
    frames starts a new run. Each run spans its first to one past its last
    voiced frame. */
std::vector<FrameRange> voicedRuns (const std::vector<bool>& voiced, int maxGapFrames);

/** Value i is the median of values[i - halfWidth .. i + halfWidth] (clipped
    to the ends). */
std::vector<double> medianFilter (const std::vector<double>& values, int halfWidth);

/** Value i is the mean of values[i - halfWidth .. i + halfWidth] (clipped to
    the ends). */
std::vector<double> movingAverage (const std::vector<double>& values, int halfWidth);

/** Cuts a smoothed pitch curve (semitones) into levels; the ranges cover the
    whole curve in order. */
std::vector<FrameRange> pitchLevels (const std::vector<double>& smooth, const HeuristicSettings& settings, double hop);

/** Moves a level cut within radius to where the median pitch changes best
    between the level before it (from previousStart) and its own level
    (up to levelEnd). */
int refineCut (const std::vector<double>& med, int cut, int previousStart, int levelEnd, int radius);

/** Frames of [from, to) at the quietest point of each dip of the level. */
std::vector<int> levelDips (const std::vector<double>& rms, int from, int to, const HeuristicSettings& settings,
                            double hop);

/** Frames of [from, to) at strong onset peaks, away from the ends, the level
    dips and each other. */
std::vector<int> onsetCuts (const std::vector<float>& onset, double threshold, int from, int to,
                            const std::vector<int>& dips, const HeuristicSettings& settings, double hop);

/** Drops short inner notes that glide between their neighbours; the note
    before a dropped one is extended over it when they touch. */
std::vector<Note> mergeGlides (const std::vector<Note>& notes, const PitchLine& line, const HeuristicSettings& settings);

/** The heuristic notes of a line, in time order. onset has one value per
    frame; a vector of any other length switches the onset cuts off. */
std::vector<Note> heuristicNotes (const PitchLine& line, const HeuristicSettings& settings,
                                  const std::vector<float>& onset);
