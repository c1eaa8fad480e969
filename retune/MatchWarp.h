#pragma once

#include <cstdint>
#include <vector>

struct AnalysisResult;

/*  The match of one track's timing to a lead track that sings the same
    part: a timbre description of both takes every 10 ms, aligned by
    dynamic time warping in a band around the tracks' placement.

    Design notes
    - The features come from the spectrogram stored with the analysis
      (rows of 200 bytes every 5 ms, byte b the level of the band centred at
      50 x 320^(b / 199) Hz): per 10 ms frame (two rows) the mean levels of
      24 third-octave bands from 80 Hz, turned into 13 cosine coefficients,
      each coefficient normalised over the take to mean 0 and deviation 1.
    - The alignment pairs track frame k only with lead frames E + k - 40 ...
      E + k + 40, E being the lead frame the track's first frame lies on.
      A diagonal step costs only the distance of the pair, a step of one
      track alone 0.3 more. Its working arrays hold n x 81 floats (cost)
      and n x 81 bytes (step) for n frames of the track, made once per
      call: about 12 MB for a 5-minute take, 440 MB for three hours.
    - Frames whose matched lead frame lies 35 frames or more off the plain
      placement are not trusted; they take the offset interpolated between
      their trusted neighbours. The warp is smoothed over five frames.
    - Pure functions of their arguments; the Match step calls them on the
      message thread. */

namespace voice::retune
{
/** The spectrogram bins [lo, hi) of timbre band j (0 ... 23). */
struct TimbreBand
{
    int lo = 0;
    int hi = 0;
};

TimbreBand timbreBand (int j) noexcept;

/** One vector of 13 normalised timbre features per 10 ms frame of the
    analysis' spectrogram (floor(bytes / 200) / 2 frames); empty when it
    holds fewer than two rows. */
std::vector<std::vector<float>> timbreFeatures (const AnalysisResult& analysis);

/** For every 10 ms frame of the track's spectrogram, the time on the host
    timeline (seconds) of the lead's frame that sounds the same. Empty when
    either take has no spectrogram frames, when fewer than 10 track frames
    come within 40 frames of a lead frame, or when no path was found. */
std::vector<double> matchWarp (const AnalysisResult& track, const AnalysisResult& lead);

/** The warp from the lead frames the path matched to each track frame:
    sum[k] / count[k] is track frame k's mean matched lead frame (count 0:
    none); placement is E, leadStart the lead take's start in seconds.
    Frames without a match, or matched 35 frames or more off E + k, take
    the offset interpolated from the trusted ones. sum and count hold one
    value per track frame. */
std::vector<double> warpFromMatches (const std::vector<double>& sum, const std::vector<int32_t>& count,
                                     int64_t placement, double leadStart);
} // namespace voice::retune
