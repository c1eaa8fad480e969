#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

/*  Time stretch of a take by waveform-similarity overlap-add.

    Design notes
    - The time map T gives, per 10 ms output frame j, the source time in
      seconds that should sound at output time 0.01 j. Only the regions the
      map moves (moved frames plus 2 frames on each side, close regions
      merged) are rebuilt; everything else is the take, sample for sample,
      and a region's first and last 10 ms fade linearly between the take and
      the rebuilt signal, so its edges never jump.
    - A region is rebuilt from Hann grains of about two of the take's
      longest periods, one every half grain in the output. Each grain is
      read at its source time and shifted by up to half the longest period
      so that its first half continues the second half of the grain before
      (correlation on every second sample), which keeps pitch and timbre.
    - Planning and rendering are apart: one plan made on the main channel
      renders every channel of a stereo take, so the channels stay aligned.
    - Sample positions are 64-bit: three hours at any rate fit.
    - The stop test (may be empty) is asked between grains and every 2^18
      samples copied or blended; once it answers true the work ends and the
      result is empty (a stopped plan renders nothing), never a
      half-stretched take.
    - Pure functions; any thread. */

namespace voice::retune
{
using StretchStop = std::function<bool()>;

/** One moved region of the output and its grains. */
struct StretchRegion
{
    int64_t first = 0; // first output sample
    int64_t end = 0;   // one past the last output sample, at most the sample count
    std::vector<std::pair<int64_t, int64_t>> grains; // (output start, source start), in output order
};

struct StretchPlan
{
    int32_t grain = 0; // grain length in samples, even; 0 = nothing to stretch
    int32_t hop = 0;   // grain / 2: distance between grain starts in the output
    std::vector<StretchRegion> regions; // in time order
    bool stopped = false; // the stop test ended the planning; the plan renders nothing
};

/** The grain, hop and alignment search radius in samples. The longest
    period P comes from the lowest positive pitch (Hz; 10 ms when there is
    none): the grain is 2 P limited to 20 ... 60 ms and made even, the hop
    half a grain, the radius P / 2 but at least 8 samples. */
struct StretchSizes
{
    int32_t grain = 0;
    int32_t hop = 0;
    int32_t radius = 0;
};

StretchSizes stretchSizes (double sampleRate, const std::vector<double>& pitch);

/** The plan for moving the take by the source times (one per output frame;
    their count is the output frame count). pitch is the take's pitch per
    frame in Hz; only its lowest positive value is used. Fewer than two
    source times or no samples give an empty plan. */
StretchPlan stretchPlan (const float* samples, int64_t count, double sampleRate, const std::vector<double>& sourceTimes,
                         const std::vector<double>& pitch, const StretchStop& stop = {});

/** The take (count samples) rebuilt by the plan; empty when the plan was
    stopped or the stop test answers true. */
std::vector<float> stretchRender (const float* samples, int64_t count, double sampleRate, const StretchPlan& plan,
                                  const StretchStop& stop = {});

/** stretchRender of the samples with their own plan; empty when stopped. */
std::vector<float> timeStretch (const float* samples, int64_t count, double sampleRate,
                                const std::vector<double>& sourceTimes, const std::vector<double>& pitch,
                                const StretchStop& stop = {});

/** One plan made on planSamples renders every channel (each count samples
    long); one vector per channel in channel order, or none when stopped. */
std::vector<std::vector<float>> timeStretchStereo (const float* planSamples, const std::vector<const float*>& channels,
                                                   int64_t count, double sampleRate,
                                                   const std::vector<double>& sourceTimes,
                                                   const std::vector<double>& pitch, const StretchStop& stop = {});
} // namespace voice::retune
