#pragma once

#include <complex>
#include <vector>

/*  The re-singing engine's complex transform of power-of-two lengths.

    A radix-4 Stockham transform: every pass reads one buffer in order and
    writes the other in order, so there is no bit-reversal pass, and each
    pass reads its twiddles from a table of its own, one after another. An
    odd power of two ends with one radix-2 pass. The butterflies work on two
    complex points at a time (QuadVector.h) and never contract a multiply
    and an add, so both vector clones give the same bits.

    The twiddle tables are built once per pass length, on first use, and
    never change after (a call_once each); the second buffer is kept per
    thread. So any thread may transform at any time; a thread allocates the
    first time it meets a longer transform than before: never on the audio
    thread. */
namespace voice::retune
{
/** Transforms data in place: X(k) = sum_j x(j) e^(-2 pi i j k / N)
    forwards, e^(+2 pi i j k / N) inverse. Neither direction scales, so
    forward then inverse gives N x. Throws std::invalid_argument when the
    length is not a power of two. Any thread. */
void fftInPlace (std::vector<std::complex<double>>& data, bool inverse);

/** fftInPlace (data, false) of data whose points from (N + 3) / 4 on are
    zero (a series padded to four times its length or more), without
    reading those points: they may hold anything, and are overwritten. The
    first pass then has nothing to add. The same values as the full
    transform (a zero may differ in sign). Throws as fftInPlace does. Any
    thread. */
void fftOfLeadingQuarter (std::vector<std::complex<double>>& data);
} // namespace voice::retune
