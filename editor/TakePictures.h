#pragma once

#include "analysis/AnalysisResult.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

class LaneStrip;
class SpectrumStrip;

/*  What the strips under the roll draw and the voice profile learns from a
    take's analysis: greyscale pictures of its log-mel spectrum for the
    spectrum strip, and for the lanes strip the sung pitch frames, each
    note's pitch residual and vibrato, the tone lane (the slope of the
    harmonics), the ring lane (the 2.4-3.6 kHz band against 400 Hz-2 kHz)
    and the harmonic ladders of the notes and of the take.

    A log-mel column holds 200 bands at 5 ms, a byte b standing for
    60 b / 255 - 60 dB; a pitch frame holds 32 harmonic bytes, b > 0
    standing for 40 b / 255 - 40 dB and 0 for none. Pitch frame i lies at
    lane index F + i, F = the first pitch frame's time over 0.01 s, rounded,
    at least 0. The editor runs both when a strip's result changes
    (VelmoraVocalEditor::buildSpectrumPictures and measureLanes). Message
    thread; the functions touch nothing but their arguments. */
namespace takepictures
{
/** Columns per spectrum picture, and the pictures' height. */
constexpr int kPictureColumns = 2048;
constexpr int kPictureRows = 200;

/** The log-mel columns (200 bytes each) cut into single-channel pictures
    of at most 2048 columns, band b of a column in row 199 - b with the
    value 255 (byte / 255)^1.6, rounded. */
std::vector<juce::Image> spectrumPicturesOf (const std::vector<uint8_t>& spectrum);

/** Rebuilds the strip's pictures of result (null: none) when it is of
    another take than the strip's pictures (otherTake) or its spectrum data
    is not the data they were drawn from; records what they were drawn from. */
void buildSpectrumPictures (SpectrumStrip& strip, const AnalysisResult* result, bool otherTake);

/** Measures result (null: none) into the strip: pitch frames, residuals,
    vibrato, tone and ring lanes with their means, note and take ladders.
    True when the ladders could be measured (32 harmonic bytes per pitch
    frame and a hop above 0). */
bool measureLanes (LaneStrip& strip, const AnalysisResult* result);
} // namespace takepictures
