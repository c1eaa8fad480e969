#pragma once

#include "core/AnalysisResult.h"
#include "core/PitchLine.h"
#include "core/TakeSummary.h"

#include <cstdint>
#include <vector>

/*  What an analysis path returns for one take. Moved into the
    AnalysisResult by the Analysis thread, never shared. */

/** The take sound check; {0, 0, true} until it has judged something. */
struct TakeSound
{
    double unvoicedShare = 0.0;    // share of the loud frames that are not voiced
    double medianConfidence = 0.0; // of the voiced frames, 0 when there are none
    bool clean = true;             // sounds like a solo vocal
};

struct TakeAnalysis
{
    TakeSound sound;
    PitchLine line;
    std::vector<float> onsets;                    // onset strength per line frame
    std::vector<Note> notes;
    TakeKey key;
    TakeTempo tempo;
    std::vector<double> beats;
    std::vector<float> noteProbabilities;         // T x 3: onset, offset, inside
    std::vector<float> breathProbabilities;       // empty without a breath model
    std::vector<uint8_t> breaths;                 // 1 inside a breath; empty without a breath model
    std::vector<std::vector<double>> segments;    // voiced pitch segments
    std::vector<int32_t> intended;                // intended MIDI note per frame, 0 for none
};
