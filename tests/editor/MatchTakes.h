#pragma once

#include "core/AnalysisResult.h"

#include <cmath>
#include <cstdint>
#include <memory>

/*  Two takes of one part for the Match step: a lead and a track that sings
    the same notes `delay` seconds later, both from host time 0. Their
    spectrograms (rows of 200 bytes every 5 ms) show the same sequence of
    random timbres, one new shape every 40 ms of the song, so the timbre
    warp finds the delay. Each note is sung at a steady pitch: f0 in Hz per
    10 ms frame inside the notes, 0 between them. */
namespace matchtakes
{
inline uint32_t mix (uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

/** Byte b of the spectrogram row at song time t. */
inline uint8_t timbreByte (double t, int b)
{
    const auto segment = (int64_t) std::floor (t / 0.04);
    return (uint8_t) (40 + mix ((uint32_t) (segment * 131 + b / 20) + 99991U) % 200);
}

/** A take of `seconds` with a note every `spacing` s (lasting 80 % of it),
    sung `delay` s after the song's time and at hz. */
inline std::shared_ptr<AnalysisResult> take (double seconds, double delay, double hz, double spacing = 0.5,
                                             const juce::String& name = "take.wav")
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->duration = seconds;
    r->name = name;
    const auto rows = (size_t) (seconds / 0.005);
    auto spectrum = std::make_shared<std::vector<uint8_t>> (rows * 200);
    for (size_t row = 0; row < rows; ++row)
        for (int b = 0; b < 200; ++b)
            (*spectrum)[row * 200 + (size_t) b] = timbreByte ((double) row * 0.005 - delay, b);
    r->spectrum = spectrum;

    r->f0Hop = 0.01;
    r->f0.write().assign ((size_t) (seconds / 0.01), 0.0f);
    const double midi = 12.0 * std::log2 (hz / 440.0) + 69.0;
    for (double start = 0.2; start + spacing < seconds - 0.5; start += spacing)
    {
        Note n;
        n.start = start + delay;
        n.duration = spacing * 0.8;
        n.midiNote = (int) std::lround (midi);
        n.pitch = midi;
        n.velocity = 100;
        r->notes.push_back (n);
        r->sungStarts.push_back (n.start);
        r->sungEnds.push_back (n.start + n.duration);
        for (auto k = (size_t) std::ceil (n.start / 0.01); k < (size_t) ((n.start + n.duration) / 0.01) && k < r->f0.size(); ++k)
            r->f0.write()[k] = (float) hz;
    }
    return r;
}
} // namespace matchtakes
