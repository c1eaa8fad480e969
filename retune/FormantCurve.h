#pragma once

#include <functional>
#include <memory>
#include <vector>

/*  How a singer's spectral envelope moves with the pitch sung.

    formantAnalysis looks at the steady voiced frames of a take, reads the
    level of every harmonic, puts the envelope on a 48-point mel grid
    (levels relative to the 1.5-5 kHz mean), clusters the envelopes into
    four shapes by six cosine coefficients and measures, per shape and grid
    point, the level slope in dB per octave of sung pitch. The re-singing of
    a frame finds the shape nearest its own envelope and tilts the planned
    harmonics by that slope for the size of the pitch shift.

    The Retuner thread makes the curve; once wrapped by makeFormantCurve it
    is immutable and read by every render worker. */
namespace voice::retune
{
struct FormantCurve
{
    std::vector<double> grid;                // 48 frequencies, Hz (melGrid)
    std::vector<std::vector<double>> shapes; // per entry: six shape coefficients of its cluster centre
    std::vector<std::vector<double>> slopes; // per entry: dB per octave of sung pitch at each grid point
    std::vector<double> lowMidi;             // per entry: lowest sung note of the measured slopes
    std::vector<double> highMidi;            // per entry: highest sung note of the measured slopes
    double slopeWeight = 0.75;
    double minShift = 5.0;                   // semitones; applies from minShift - 0.25
};

/** An envelope: (frequency Hz, natural-log amplitude) pairs, ascending. */
struct EnvelopePoints
{
    std::vector<double> hz;
    std::vector<double> logAmplitude;

    bool empty() const noexcept { return hz.empty(); }
};

/** Measures the curve of a take (one channel, its own rate) from its sung
    pitch per 10 ms frame (Hz, 0 unvoiced). Four entries, or none when fewer
    than 50 steady frames were found. shouldStop, when given, is asked every
    few hundred frames; true ends the analysis with a curve of no entries.
    Runs on the Retuner thread. */
FormantCurve formantAnalysis (const float* samples, size_t count, double sampleRate,
                              const std::vector<double>& pitchHz, const std::function<bool()>& shouldStop = {});

/** Moves the curve into a shared immutable record. */
std::shared_ptr<const FormantCurve> makeFormantCurve (FormantCurve&& curve);

/** 48 frequencies in equal mel steps strictly between 100 Hz and 12 kHz. */
std::vector<double> melGrid();

/** An envelope on the grid: dB values (relative to their 1.5-5 kHz mean)
    and the points that lie inside the measured harmonics (from 1.3 f0 to
    the last point). */
struct GridEnvelope
{
    std::vector<double> db;
    std::vector<char> measured;
};

GridEnvelope envelopeOnGrid (const EnvelopePoints& points, double f0, const std::vector<double>& grid);

/** The cosine-transform coefficients 1 to 6 of dB values. */
std::vector<double> shapeCoefficients (const std::vector<double>& db);

/** The entry of the curve whose shape is nearest the envelope, or -1
    without shapes or points. */
int nearestFormantEntry (const FormantCurve& curve, const EnvelopePoints& points);
} // namespace voice::retune
