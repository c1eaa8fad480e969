#pragma once

#include "retune/SignalToolkit.h"

#include <vector>

/*  After the mix, where the pitch moved by less than 1.5 semitones, the
    re-sung output takes back three things of the input that resynthesis
    blurs: the transient shape of 2.5-11 kHz, the presence level of
    1.5-8 kHz (within +-1.5 dB, not on formant-shifted frames) and the air
    above 7 kHz (only below half a semitone). Every filter runs forwards and
    backwards (zero phase). Nothing happens when 0.45 sr <= 7 kHz. Runs on
    the thread that re-sings the span; its three working series come from
    that thread's pool (WorkingSeries). */
namespace voice::retune
{
/** The input of a span: doubles, or the take's floats read in place
    (each read as the double it converts to exactly). */
struct SpanSamples
{
    SpanSamples (const std::vector<double>& values) noexcept : doubles (values.data()), size (values.size()) {}
    SpanSamples (const float* values, size_t count) noexcept : floats (values), size (count) {}

    const double* doubles = nullptr;
    const float* floats = nullptr; // set when the input is floats
    size_t size = 0;
};

struct BandInputs
{
    SpanSamples input;                       // the span
    const std::vector<double>& fade;         // mix weight per sample
    const std::vector<double>& semitones;    // pitch shift per sample
    const std::vector<double>* formantShift; // per frame, or none
    size_t frameCount = 0;
    double sampleRate = 0.0;
};

void restoreBands (std::vector<float>& output, const BandInputs& in);

/** The three band filters: transients 2.5 kHz high-pass (and 11 kHz
    low-pass when 0.45 sr exceeds it), presence 1.5 kHz high-pass (and
    8 kHz low-pass likewise), air 7 kHz high-pass. */
struct BandFilters
{
    BiquadChain transient, presence, air;
};

BandFilters bandFilters (double sampleRate);
} // namespace voice::retune
