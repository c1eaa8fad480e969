#pragma once

#include <utility>
#include <vector>

/*  Small numeric tools for pitch curves on the 10 ms frame grid: a Gaussian
    smoother, a least-squares polynomial line, the split of a sung span into
    a slow centre line and a sinusoidal vibrato, and the measure of a note's
    vibrato. The target pitch curve splits every voiced stretch of every
    edited note with them; the take diagnostics measure every note.
    Pure functions, any thread; the working lists are sized to the input. */

/** Gaussian smoothing of n values with sigma in frames (above 0): radius
    trunc(4 sigma + 0.5), the ends repeating the first and last value. */
std::vector<double> smoothSeries (const double* x, int n, double sigma);

/** The least-squares polynomial of degree 1 or 2 through n values, at
    every index (normal equations with a 1e-9 ridge). */
std::vector<double> fitPolynomial (const double* x, int n, int degree);

/** Splits n MIDI values into a slow centre line (returned) and a
    sinusoidal vibrato of 3.5 ... 8 Hz (written to `vibrato` when given, in
    semitones) so that centre + vibrato follows the input. Under 3 values
    the centre is the input, under 15 a straight line; neither has vibrato. */
std::vector<double> separateVibrato (const double* x, int n, std::vector<double>* vibrato = nullptr);

/** The pitch frames (Hz, 0 unvoiced) of the span [start, end) seconds
    minus their slow line, in cents, one value per frame of the span;
    voiced runs of 14 frames or fewer and unvoiced frames give 0. */
std::vector<double> detrendedPitch (const std::vector<double>& pitch, double start, double end);

/** The vibrato of a span: (rate in Hz, depth in cents). The rate is 0 when
    no regular vibrato of 3 ... 9 Hz is found; spans under 30 frames give
    (0, 0). */
std::pair<double, double> vibratoOf (const std::vector<double>& pitch, double start, double end);
