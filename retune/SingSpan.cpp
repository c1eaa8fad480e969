/*
 * Re-sings a span of voice at new pitches by splitting it into a sum of harmonics and a residual.
 * singSpan drives the work: pitches per frame become phase tracks per sample, each frame's
 * harmonics are planned against the source phase, their sum is subtracted from the input, and
 * renderHarmonicFrame plays them along the target phase before both parts are mixed back under a
 * fade. Frame jobs may run in parallel, but their overlapping results are added on the calling
 * thread in frame order. The order of the steps matters, because long series are released once
 * their last reader is done.
 */
#include "retune/SingSpan.h"

#include "retune/BandRestoration.h"
#include "retune/QuadVector.h"
#include "retune/ResidualShaping.h"
#include "retune/SignalToolkit.h"
#include "retune/WorkingSeries.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace voice::retune
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Frames whose grains or sung buffers are held at once (5 s): the frame
// work of a span needs this much beside its per-sample series, however
// long the span.
constexpr size_t framesPerBlock = 500;

/** Runs job(0 .. count - 1) through the parallel-for when there is one and
    the count makes it worth it, else in order here. */
void forEachIndex (const ParallelFor* parallelFor, size_t count, const std::function<void (size_t)>& job)
{
    // The parallel-for has to finish every job before it returns: callers pass jobs that refer to
    // their local arrays and read the results straight afterwards. Jobs may run in any order, so
    // none may depend on another.
    if (parallelFor != nullptr && *parallelFor && count >= 2)
    {
        (*parallelFor) (count, job);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        job (i);
}

/** Working memory of renderHarmonicFrame, kept per thread so that the
    frame jobs do not allocate once a worker has warmed up. */
struct RenderScratch
{
    std::vector<double> pr, pi, angle, cosines, sines, accRe, accIm;
};

RenderScratch& renderScratch()
{
    // One instance per thread needs no lock, but the reference must not be handed to a job on
    // another thread.
    thread_local RenderScratch scratch;
    return scratch;
}

// Only ever grows the vector, so old contents remain and the caller must overwrite or clear the n
// values it uses. The pointer holds until the same vector is grown again.
double* sized (std::vector<double>& v, size_t n)
{
    if (v.size() < n)
        v.resize (n);
    return v.data();
}

/** out[j] = from + slope (t - frame) for j in [first, end), t the time of
    sample j in frames (j / sampleRate / 0.01): four samples at a time. */
VELMORA_VECTOR_CLONES
void interpolateFrame (double* out, uint64_t first, uint64_t end, double from, double slope, double frame,
                       double sampleRate)
{
    using quad::Quad;
    uint64_t j = first;
    const auto start = static_cast<double> (j); // sample numbers are exact as doubles
    Quad index { start, start + 1.0, start + 2.0, start + 3.0 };
    const Quad rate = quad::splat (sampleRate), hundredth = quad::splat (0.01), base = quad::splat (frame);
    const Quad from4 = quad::splat (from), slope4 = quad::splat (slope), four = quad::splat (4.0);
    for (; j + 4 <= end; j += 4)
    {
        // The division by the rate and then by 0.01 follows the same steps as the scalar tail
        // below and firstSampleAtFrameTime, so frame borders and interpolated times agree.
        quad::store (out + j, from4 + slope4 * (index / rate / hundredth - base));
        index += four;
    }
    for (; j < end; ++j)
        out[j] = from + slope * (static_cast<double> (j) / sampleRate / 0.01 - frame);
}

/** The [start, end) runs of samples whose frame is affected, in order,
    from the frames' first samples (frameStarts). */
template <typename Affected>
std::vector<std::pair<size_t, size_t>> affectedRuns (const std::vector<uint64_t>& starts, const Affected& affected)
{
    std::vector<std::pair<size_t, size_t>> runs;
    bool inside = false;
    for (size_t p = 0; p + 1 < starts.size(); ++p)
    {
        // Skipping leaves inside as it was, so an empty frame can't split a run. With starts 0, 5,
        // 5, 10 and frames 0 and 2 affected, the result is the single run [0, 10) whatever frame 1
        // says.
        if (starts[p] == starts[p + 1])
            continue; // a frame without samples
        const bool now = affected (p);
        if (now && inside)
            runs.back().second = starts[p + 1];
        else if (now)
            runs.emplace_back (starts[p], starts[p + 1]);
        inside = now;
    }
    return runs;
}

/** Running phase in radians of a pitch per sample, never wrapped; with a
    ratio, the same of the pitch times the ratio into ratioPhase (both
    sums in one pass). */
void runningPhase (const double* hz, size_t count, double sampleRate, double* phase, const double* ratio = nullptr,
                   double* ratioPhase = nullptr)
{
    // The step is added before the store, so phase[0] is already one sample's advance and not 0.
    // When ratio is given, ratioPhase must be given too.
    const double step = twoPi / sampleRate;
    double sum = 0.0, ratioSum = 0.0;
    if (ratio == nullptr)
    {
        for (size_t j = 0; j < count; ++j)
        {
            sum += step * hz[j];
            phase[j] = sum;
        }
        return;
    }
    for (size_t j = 0; j < count; ++j)
    {
        sum += step * hz[j];
        ratioSum += step * (hz[j] * ratio[j]);
        phase[j] = sum;
        ratioPhase[j] = ratioSum;
    }
}

/** Per frame, the highest frequency planned harmonics may reach: higher for
    runs shifted down (their upper harmonics come down into the band) and
    for runs shifted up by more than 2 semitones. */
std::vector<double> harmonicBandLimits (const std::vector<double>& sourceHz, const std::vector<uint8_t>& voiced,
                                        const std::vector<double>& ratio, double sampleRate)
{
    // At 48 kHz the two limits are 11000 and 20000 Hz; at 16 kHz both are 7200 Hz, and the shift
    // then makes no difference.
    const double base = std::min (0.45 * sampleRate, 11000.0);
    const double ceiling = std::min (0.45 * sampleRate, 20000.0);
    std::vector<double> limit (sourceHz.size(), base);

    // Runs are cut by pitch alone, not by the voiced flags, so a whole pitched stretch shares one
    // limit and the limit doesn't jump inside it.
    std::vector<uint8_t> pitched (sourceHz.size());
    for (size_t i = 0; i < sourceHz.size(); ++i)
        pitched[i] = sourceHz[i] > 0.0 ? 1 : 0;

    std::vector<double> ratios;
    for (const auto& [start, end] : flagRuns (pitched))
    {
        ratios.clear();
        for (size_t i = start; i < end; ++i)
            if (voiced[i] != 0)
                ratios.push_back (ratio[i]);
        // A pitched run without a voiced frame has no ratio to judge by and keeps the base limit.
        if (ratios.empty())
            continue;
        std::sort (ratios.begin(), ratios.end());
        // The median keeps a few extreme frames from deciding for the run; with an even count it
        // is the upper of the two middle values. The ratios are positive, so the logarithm is
        // defined.
        const double semitones = 12.0 * std::log2 (ratios[ratios.size() / 2]);
        // Shifts from -0.5 to 2 semitones keep the base, lower ones go straight to the ceiling,
        // and from 2 to 5 the limit rises linearly. At 48 kHz, +3.5 semitones gives w = 0.5 and a
        // limit of 15500 Hz.
        double runLimit = base;
        if (semitones < -0.5)
            runLimit = ceiling;
        else if (const double w = std::clamp ((semitones - 2.0) / 3.0, 0.0, 1.0); w > 0.0)
            runLimit = base + w * (ceiling - base);
        std::fill (limit.begin() + static_cast<long> (start), limit.begin() + static_cast<long> (end), runLimit);
    }
    return limit;
}

/** Gaussian smoothing (sigma 5 frames, 15 either side) of the gain
    corrections over neighbouring frames that have one. */
std::vector<double> smoothedFrameGains (const std::vector<double>& correction, const std::vector<uint8_t>& flag)
{
    const auto n = static_cast<int64_t> (correction.size());
    std::vector<double> gain (correction.size(), 0.0);
    double weights[16];
    // The divisor 25 is sigma squared: the weight is about 0.61 at 5 frames and 0.011 at 15, where
    // the window is cut.
    for (int m = 0; m < 16; ++m)
        weights[m] = std::exp (-0.5 * m * m / 25.0);

    for (int64_t p = 0; p < n; ++p)
    {
        if (flag[static_cast<size_t> (p)] == 0)
            continue;
        double sum = 0.0, weightSum = 0.0;
        // This walk includes the frame itself and the one after it starts at 1, so the centre
        // counts once. Both stop at the first frame without a correction instead of stepping over
        // it, which keeps separate stretches from influencing each other.
        for (int m = 0; m <= 15; ++m)
        {
            const int64_t q = p - m;
            if (q < 0 || flag[static_cast<size_t> (q)] == 0)
                break;
            sum += weights[m] * correction[static_cast<size_t> (q)];
            weightSum += weights[m];
        }
        for (int m = 1; m <= 15; ++m)
        {
            const int64_t q = p + m;
            if (q >= n || flag[static_cast<size_t> (q)] == 0)
                break;
            sum += weights[m] * correction[static_cast<size_t> (q)];
            weightSum += weights[m];
        }
        // Dividing by the weights actually used keeps a constant correction constant at the edges
        // of a stretch. For two neighbouring frames with 2 and 4 dB, the first becomes (2 + 0.98 *
        // 4) / 1.98, about 2.99 dB.
        gain[static_cast<size_t> (p)] = weightSum > 0.0 ? sum / weightSum : 0.0;
    }
    return gain;
}
} // namespace

std::vector<double> framesToSamples (const std::vector<double>& frames, uint64_t sampleCount, double sampleRate)
{
    std::vector<double> out (sampleCount);
    framesToSamples (frames, sampleCount, sampleRate, out.data());
    return out;
}

// Frame k stands for the time k * 10 ms, and samples between two frames are interpolated linearly.
// At 48 kHz, sample 720 lies at frame time 1.5 and gets the mean of frames 1 and 2. Samples past
// the last frame hold its value.
void framesToSamples (const std::vector<double>& frames, uint64_t sampleCount, double sampleRate, double* out)
{
    if (frames.empty())
    {
        std::fill (out, out + sampleCount, 0.0);
        return;
    }
    if (sampleCount == 0)
        return;
    // Set apart so that an unusable sample rate still leaves a defined first value; the loop below
    // therefore starts at sample 1.
    out[0] = frames.front(); // time 0
    if (! (sampleRate > 0.0 && sampleRate < std::numeric_limits<double>::infinity()))
    {
        std::fill (out + 1, out + sampleCount, frames.front());
        return;
    }
    const size_t length = frames.size();
    uint64_t j = 1;
    // j only moves forward, and each sample is written by one frame. A track with more frames than
    // the samples reach ends the loop early.
    for (size_t k = 0; k + 1 < length && j < sampleCount; ++k)
    {
        // The samples from j on whose time is below k + 1 (their time is k
        // or more: the earlier ones went to the frames before).
        const uint64_t end = firstSampleAtFrameTime (static_cast<double> (k + 1), j, sampleCount, sampleRate);
        interpolateFrame (out, j, end, frames[k], frames[k + 1] - frames[k], static_cast<double> (k), sampleRate);
        j = end;
    }
    // Covers the samples at or after the last frame's time, and all but the first sample when
    // there is a single frame.
    std::fill (out + j, out + sampleCount, frames.back());
}

std::vector<double> f0PerSample (const std::vector<double>& pitchHz, uint64_t sampleCount, double sampleRate)
{
    std::vector<double> out (sampleCount);
    f0PerSample (pitchHz, sampleCount, sampleRate, out.data());
    return out;
}

// Interpolates the logarithm of the pitch, so glides are even in semitones and unpitched gaps are
// bridged. With 100 Hz at frame 0, no pitch at frame 1 and 400 Hz at frame 2, frame 1 gets 200 Hz.
void f0PerSample (const std::vector<double>& pitchHz, uint64_t sampleCount, double sampleRate, double* out)
{
    std::vector<size_t> index;
    std::vector<double> logPitch;
    for (size_t i = 0; i < pitchHz.size(); ++i)
        if (pitchHz[i] > 0.0)
        {
            index.push_back (i);
            logPitch.push_back (std::log (pitchHz[i]));
        }
    if (index.empty())
    {
        // Without any pitched frame a constant positive pitch is used, so that a phase summed from
        // the result still advances.
        std::fill (out, out + sampleCount, 200.0);
        return;
    }

    std::vector<double> frames (pitchHz.size());
    size_t next = 0; // the first point whose index exceeds the frame
    for (size_t i = 0; i < frames.size(); ++i)
    {
        // Afterwards next counts the pitched frames up to and including i, so next - 1 and next
        // enclose the frame. At 0 or at the end one neighbour is missing and the nearest pitch is
        // held.
        while (next < index.size() && index[next] <= i)
            ++next;
        if (next == 0)
            frames[i] = logPitch.front();
        else if (next == index.size())
            frames[i] = logPitch.back();
        else
        {
            const size_t a = next - 1;
            const double t = static_cast<double> (i - index[a]) / static_cast<double> (index[next] - index[a]);
            frames[i] = logPitch[a] + (logPitch[next] - logPitch[a]) * t;
        }
    }

    framesToSamples (frames, sampleCount, sampleRate, out);
    // NaN equals nothing, so the first sample always computes its exponential. Until this loop has
    // passed, out holds logarithms.
    double lastLog = std::nan (""), lastHz = 0.0;
    for (uint64_t j = 0; j < sampleCount; ++j)
    {
        if (! juce::exactlyEqual (out[j], lastLog)) // held stretches need one exponential
        {
            lastLog = out[j];
            lastHz = std::exp (lastLog);
        }
        out[j] = lastHz;
    }
}

// Returns half-open [start, end) pairs in ascending order; any nonzero byte counts as set. Two
// runs never touch, since at least one zero lies between them.
std::vector<std::pair<size_t, size_t>> flagRuns (const std::vector<uint8_t>& bytes)
{
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < bytes.size();)
    {
        if (bytes[i] == 0)
        {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < bytes.size() && bytes[i] != 0)
            ++i;
        runs.emplace_back (start, i);
    }
    return runs;
}

std::vector<uint8_t> voicedRunsMask (const std::vector<double>& pitchHz, const std::vector<uint8_t>& flags)
{
    std::vector<uint8_t> pitched (pitchHz.size()), mask (pitchHz.size(), 0);
    for (size_t i = 0; i < pitchHz.size(); ++i)
        pitched[i] = pitchHz[i] > 0.0 ? 1 : 0;
    for (const auto& [start, end] : flagRuns (pitched))
    {
        // A single flagged frame marks its whole pitched run. Pitches 0, 200, 210, 0, 190 with
        // only frame 2 flagged give the mask 0, 1, 1, 0, 0. Frames beyond the end of flags count
        // as unflagged.
        bool flagged = false;
        for (size_t i = start; i < end && ! flagged; ++i)
            flagged = i < flags.size() && flags[i] != 0;
        if (flagged)
            std::fill (mask.begin() + static_cast<long> (start), mask.begin() + static_cast<long> (end), uint8_t { 1 });
    }
    return mask;
}

std::vector<double> refineF0Scales (const double* samples, uint64_t sampleCount, double sampleRate,
                                    const std::vector<double>& pitchHz, const std::vector<uint8_t>& runMask,
                                    const std::vector<double>& pitchPerSample, const ParallelFor* parallelFor)
{
    // A frame whose job writes nothing keeps 1.0, which leaves its pitch as it is.
    std::vector<double> scales (pitchHz.size(), 1.0);
    // The smaller of the two lengths, so that neither the samples nor the pitch series is read
    // past its end.
    const auto count = static_cast<size_t> (std::min<uint64_t> (sampleCount, pitchPerSample.size()));
    WorkingSeries phase (count);
    runningPhase (pitchPerSample.data(), count, sampleRate, phase.data());

    F0ScaleJob job;
    job.runMask = runMask.data();
    job.sampleRate = sampleRate;
    job.pitch = pitchHz.data();
    job.sampleCount = static_cast<int64_t> (count);
    job.samples = samples;
    job.phase = phase.data();
    job.scales = scales.data();
    forEachIndex (parallelFor, std::min (pitchHz.size(), runMask.size()), [&] (size_t p) { scoreF0Scale (job, p); });
    return scales;
}

void applyFrameLevels (std::vector<float>& output, const std::vector<double>& levelDb, double sampleRate)
{
    WorkingSeries level (output.size());
    framesToSamples (levelDb, output.size(), sampleRate, level.data());
    // The pair starts out consistent, as 0 dB is a gain of 1. Held levels then cost one power for
    // the whole stretch; -6 dB gives about 0.501.
    double lastDb = 0.0, lastGain = 1.0;
    for (size_t j = 0; j < output.size(); ++j)
    {
        // Samples at exactly 0 dB are skipped and keep their bits.
        if (juce::exactlyEqual (level.data()[j], 0.0))
            continue;
        if (! juce::exactlyEqual (level.data()[j], lastDb))
        {
            lastDb = level.data()[j];
            lastGain = std::pow (10.0, lastDb / 20.0);
        }
        output[j] = static_cast<float> (output[j] * lastGain);
    }
}

void renderHarmonicFrame (const HarmonicRenderJob& job, size_t index)
{
    const HarmonicFrame& frame = (*job.frames)[index];
    // Buffers are reused by each block, so frame index maps to slot index - firstBuffer: with
    // firstBuffer 500, frame 503 writes buffer 3. No two jobs of a block share a buffer.
    auto& buffer = (*job.buffers)[index - job.firstBuffer];
    const int64_t length = std::max<int64_t> (0, frame.end - frame.first);
    // Cleared before the early return, because the caller adds every buffer of the block; a frame
    // without harmonics would otherwise add the sound of an earlier block again.
    buffer.assign (static_cast<size_t> (length), 0.0);
    if (length == 0 || frame.harmonics.empty())
        return;

    const double gain = std::pow (10.0, job.gainDb[frame.frame] / 20.0);
    // Taking the last entry as the highest requires harmonics in ascending order. An unsorted list
    // would write past the end of pr and pi.
    const int top = frame.harmonics.back();
    auto& scratch = renderScratch();
    const auto count = static_cast<size_t> (length);
    double* pr = sized (scratch.pr, static_cast<size_t> (top));
    double* pi = sized (scratch.pi, static_cast<size_t> (top));
    std::fill (pr, pr + top, 0.0);
    std::fill (pi, pi + top, 0.0);
    for (size_t h = 0; h < frame.harmonics.size(); ++h)
    {
        // Harmonic h goes to slot h - 1 as the complex amplitude A e^(i phase). Numbers missing
        // from the list stay zero: harmonics 1 and 3 fill slots 0 and 2, and slot 1 adds nothing.
        const auto at = static_cast<size_t> (frame.harmonics[h] - 1);
        pr[at] = frame.amplitudes[h] * std::cos (frame.phases[h]);
        pi[at] = frame.amplitudes[h] * std::sin (frame.phases[h]);
    }

    double* angle = sized (scratch.angle, count);
    double* cosines = sized (scratch.cosines, count);
    double* sines = sized (scratch.sines, count);
    double* accRe = sized (scratch.accRe, count);
    double* accIm = sized (scratch.accIm, count);
    // Measuring the phase from the frame's centre makes the planned phases hold exactly there. It
    // also keeps the angles small, while the running phase grows with the length of the span.
    const double centrePhase = job.targetPhase[frame.centre];
    for (size_t i = 0; i < count; ++i)
        angle[i] = job.targetPhase[frame.first + static_cast<int64_t> (i)] - centrePhase;
    sinCosArray (angle, cosines, sines, count);

    // sum_h A_h cos (h c + phase_h) = Re sum_h P_h e^(i h c)
    harmonicSum (pr, pi, top, cosines, sines, accRe, accIm, count);
    // Lines the window up so that the centre sample meets triangle[hop], its peak of 1. With hop
    // 480, centre 100 and first 0, reading starts at triangle[380]. The frame must therefore stay
    // within hop samples either side of its centre.
    const double* triangle = job.triangle + (job.hop + frame.first - frame.centre);
    for (size_t i = 0; i < count; ++i)
        buffer[i] = triangle[i] * gain * accRe[i];
}

// The samples must not lie inside output: output is overwritten first, and the input is read again
// for the model, the residual and the mix.
void singSpan (std::vector<float>& output, const float* samples, uint64_t sampleCount, double sampleRate,
               const std::vector<double>& sourceHz, const std::vector<double>& targetHz,
               const std::vector<uint8_t>& flags, const std::vector<double>* formantShift,
               const std::vector<double>* levelDb, const std::vector<double>* f0Scales,
               const FormantCurve* formantCurve, const ParallelFor* parallelFor)
{
    // 1. The input, a safe copy of the formant shift, and whether a level applies.
    output.assign (samples, samples + sampleCount);
    // The length of sourceHz sets the number of frames. Shorter flags, targets or shifts are
    // allowed and count as unflagged, unshifted in pitch or without formant shift.
    const size_t n = sourceHz.size();

    std::vector<double> shiftCopy;
    const std::vector<double>* shift = nullptr;
    if (formantShift != nullptr)
    {
        // The finiteness test comes first because std::clamp would let NaN through.
        shiftCopy.reserve (formantShift->size());
        for (const double value : *formantShift)
            shiftCopy.push_back (std::isfinite (value) ? std::clamp (value, -24.0, 24.0) : 0.0);
        shift = &shiftCopy;
    }
    bool levelApplies = false;
    if (levelDb != nullptr)
        for (size_t i = 0; i < std::min (n, levelDb->size()) && ! levelApplies; ++i)
            levelApplies = ! juce::exactlyEqual ((*levelDb)[i], 0.0);

    // Called on the early exit as well, so a span with nothing to re-sing still gets its levels.
    const auto finish = [&]
    {
        if (levelApplies)
            applyFrameLevels (output, *levelDb, sampleRate);
    };

    // 2. Voiced frames, and whether anything is to be done.
    std::vector<uint8_t> voiced (n, 0);
    bool active = false;
    for (size_t i = 0; i < n && i < flags.size(); ++i)
    {
        voiced[i] = (flags[i] != 0 && sourceHz[i] > 0.0) ? 1 : 0;
        active = active || voiced[i] != 0;
    }
    // A flagged frame with a formant shift counts even when it has no pitch, so unpitched sounds
    // can be shifted too; they go through the residual alone.
    const auto shiftedAt = [&] (size_t i)
    { return i < flags.size() && flags[i] != 0 && shift != nullptr && i < shift->size() && ! juce::exactlyEqual ((*shift)[i], 0.0); };
    for (size_t i = 0; i < n && ! active; ++i)
        active = shiftedAt (i);
    // Written as a negation so that a NaN rate leaves here too. At 100 Hz the hop is one sample; a
    // hop of 0 would make the triangle below divide by zero.
    if (! active || sampleCount == 0 || n == 0 || ! (sampleRate >= 100.0)) // below 100 Hz a hop has no sample
        return finish();

    // 3.-6. Ratios, band limits, per-sample series and the run mask. The
    // long series are working series, each given back once it is done with.
    const WorkingSeriesScope render;
    // A frame without a source or target pitch keeps ratio 1 and is not moved.
    std::vector<double> ratio (n, 1.0);
    for (size_t i = 0; i < n; ++i)
        if (sourceHz[i] > 0.0 && i < targetHz.size() && targetHz[i] > 0.0)
            ratio[i] = targetHz[i] / sourceHz[i];
    const auto bandLimit = harmonicBandLimits (sourceHz, voiced, ratio, sampleRate);
    auto ratioPerSample = std::make_optional<WorkingSeries> (sampleCount);
    framesToSamples (ratio, sampleCount, sampleRate, ratioPerSample->data());
    const auto hop = static_cast<int64_t> (std::floor (0.01 * sampleRate));
    const auto runMask = voicedRunsMask (sourceHz, flags);
    auto xSeries = std::make_optional<WorkingSeries> (sampleCount); // the input in double, for the fits
    std::copy (samples, samples + sampleCount, xSeries->data());
    // Refers to the storage owned by xSeries and must not be used once that is reset below.
    const std::vector<double>& x = **xSeries;

    // 7. Refined pitch.
    std::vector<double> scales;
    // Given scales are used only when there is one per frame; any other length is ignored and they
    // are worked out here.
    if (f0Scales != nullptr && f0Scales->size() == n)
        scales = *f0Scales;
    else
    {
        WorkingSeries pitchPerSample (sampleCount);
        f0PerSample (sourceHz, sampleCount, sampleRate, pitchPerSample.data());
        scales = refineF0Scales (x.data(), sampleCount, sampleRate, sourceHz, runMask, *pitchPerSample, parallelFor);
    }
    // Unpitched frames stay at 0 here, and f0PerSample later bridges them from their neighbours.
    std::vector<double> refined (n, 0.0);
    for (size_t i = 0; i < n; ++i)
        if (sourceHz[i] > 0.0)
            refined[i] = sourceHz[i] * scales[i];

    // 8.-9. Phase tracks and the triangular window.
    auto sourcePhase = std::make_optional<WorkingSeries> (sampleCount);
    auto targetPhase = std::make_optional<WorkingSeries> (sampleCount);
    {
        // Both tracks are summed from this one refined pitch. As long as the ratio is exactly 1
        // from the start of the span, they are the same sums, and the target doesn't drift from
        // the source.
        WorkingSeries refinedPerSample (sampleCount);
        f0PerSample (refined, sampleCount, sampleRate, refinedPerSample.data());
        runningPhase (refinedPerSample.data(), sampleCount, sampleRate, sourcePhase->data(), ratioPerSample->data(),
                      targetPhase->data());
    }
    // The window is 0 at both ends and 1 in the middle, and two windows one hop apart add up to 1
    // where they overlap. With hop 480, a sample at index 600 of one window (0.75) is at index 120
    // of the next (0.25).
    std::vector<double> triangle (static_cast<size_t> (2 * hop + 1));
    for (int64_t k = 0; k <= 2 * hop; ++k)
        triangle[static_cast<size_t> (k)] = 1.0 - std::abs (static_cast<double> (k) / static_cast<double> (hop) - 1.0);

    // 10.-11. Frame analysis, a block of frames at a time: each block's
    // source-pitch grains are added to the model in frame order (the
    // order of a single pass) and their slots reused by the next block.
    auto residualSeries = std::make_optional<WorkingSeries> (sampleCount, 0.0);
    // This storage holds the sum of the grains first and is later overwritten by the residual,
    // which saves one long series.
    std::vector<double>& model = **residualSeries;
    std::vector<FrameSlot> slots (std::min (n, framesPerBlock));
    std::vector<double> correction (n, 0.0);
    std::vector<uint8_t> correctionFlag (n, 0);
    std::vector<HarmonicFrame> frames;
    // The job only borrows pointers, so each array below must neither move nor be resized while
    // frames are being planned.
    HarmonicFrameJob frameJob;
    frameJob.runMask = runMask.data();
    frameJob.sampleRate = sampleRate;
    frameJob.refinedPitch = refined.data();
    frameJob.sampleCount = static_cast<int64_t> (sampleCount);
    frameJob.bandLimit = bandLimit.data();
    frameJob.sourcePhase = sourcePhase->data();
    frameJob.samples = x.data();
    frameJob.hop = hop;
    frameJob.triangle = triangle.data();
    frameJob.ratio = ratio.data();
    frameJob.formantShift = shift;
    frameJob.formantCurve = formantCurve;
    frameJob.targetPhase = targetPhase->data();
    frameJob.slots = slots.data();
    frameJob.gainDb = correction.data();
    frameJob.gainFlag = correctionFlag.data();
    for (size_t from = 0; from < n; from += framesPerBlock)
    {
        const size_t count = std::min (framesPerBlock, n - from);
        // Slots are reused, so the mark is cleared first; a frame that produces nothing would
        // otherwise add the grain left by the block before.
        for (size_t i = 0; i < count; ++i)
            slots[i].produced = 0;
        frameJob.firstSlot = from;
        forEachIndex (parallelFor, count, [&] (size_t i) { planHarmonicFrame (frameJob, from + i); });
        for (size_t i = 0; i < count; ++i)
        {
            // Grains of neighbouring frames overlap in the model, so they are added here and not
            // in the jobs, which would race on the shared samples.
            auto& slot = slots[i];
            if (slot.produced == 0)
                continue;
            const auto first = static_cast<size_t> (slot.frame.first);
            for (size_t l = 0; l < slot.grain.size(); ++l)
                model[first + l] += slot.grain[l];
            // Only frames that produced something are kept, so a position in frames is not a frame
            // number; renderHarmonicFrame takes the number from the entry itself to find its gain.
            frames.push_back (std::move (slot.frame));
            slot.frame = {};
        }
    }
    // From here on frameJob points to released memory and must not be run again.
    slots = {};
    sourcePhase.reset();
    xSeries.reset(); // from here on the input is read as floats

    // 12.-13. Smoothed gains, and the harmonics at the target pitch: a
    // block of frames into their buffers, added in frame order.
    const auto gainDb = smoothedFrameGains (correction, correctionFlag);
    auto harmonicsSeries = std::make_optional<WorkingSeries> (sampleCount, 0.0);
    std::vector<double>& harmonics = **harmonicsSeries;
    // Without any planned frame there are no buffers, both loops are skipped, and the harmonics
    // stay zero while the residual equals the input.
    std::vector<std::vector<double>> buffers (std::min (frames.size(), framesPerBlock));
    HarmonicRenderJob renderJob { &frames, gainDb.data(), targetPhase->data(), triangle.data(), hop, &buffers };
    for (size_t from = 0; from < frames.size(); from += framesPerBlock)
    {
        const size_t count = std::min (framesPerBlock, frames.size() - from);
        renderJob.firstBuffer = from;
        forEachIndex (parallelFor, count, [&] (size_t i) { renderHarmonicFrame (renderJob, from + i); });
        for (size_t i = 0; i < count; ++i)
        {
            // The buffer begins at the frame's own first sample, the same offset its grain had in
            // the model.
            const auto first = static_cast<size_t> (frames[from + i].first);
            for (size_t l = 0; l < buffers[i].size(); ++l)
                harmonics[first + l] += buffers[i][l];
        }
    }
    buffers = {};
    targetPhase.reset();

    // 14. The residual, shaped.
    std::vector<double>& residual = model;
    // Removes the harmonics at their old pitch. Each sample of the model is read before it is
    // overwritten, since residual and model are the same vector.
    for (size_t j = 0; j < sampleCount; ++j)
        residual[j] = static_cast<double> (samples[j]) - model[j];
    WorkingSeries semitonesSeries (sampleCount);
    semitonesOf (ratioPerSample->data(), sampleCount, semitonesSeries.data());
    ratioPerSample.reset();
    const std::vector<double>& semitones = *semitonesSeries;
    // Works on residual in place, and the mix below reads the result. The harmonics must be
    // complete by now, as they are passed in alongside it.
    shapeResidual (residual, { harmonics, semitones, voiced, flags, shift, n, sampleRate });

    // 15. The mix over the affected runs, faded in and out over 10 ms.
    WorkingSeries fadeSeries (sampleCount, 0.0);
    // Stays 0 outside the affected runs, where output keeps the copied input. Band restoration
    // receives the same curve.
    std::vector<double>& fade = *fadeSeries;
    const double fadeLength = 0.01 * sampleRate;
    const auto starts = frameStarts (sampleCount, sampleRate, n);
    for (const auto& [a, b] : affectedRuns (starts, [&] (size_t p) { return voiced[p] != 0 || shiftedAt (p); }))
        for (size_t j = a; j < b; ++j)
        {
            // The distance to the nearer end is 0 at the first and last sample of a run, so both
            // equal the input and join it without a step.
            const double d = static_cast<double> (std::min (j - a, b - 1 - j));
            // At 48 kHz the fade takes 480 samples, and the weight is 0.5 at a distance of 240. A
            // run shorter than about 20 ms never reaches full weight: one of 480 samples peaks
            // just below 0.5.
            const double t = d / fadeLength;
            fade[j] = t >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (M_PI * t); // cos (pi) is -1 exactly
            const auto input = static_cast<double> (samples[j]);
            // Blends from the input at weight 0 to residual plus harmonics at weight 1.
            output[j] = static_cast<float> (input + fade[j] * (residual[j] + harmonics[j] - input));
        }
    residualSeries.reset();
    harmonicsSeries.reset();

    // 16.-17. Band restoration, then the levels.
    restoreBands (output, { { samples, sampleCount }, fade, semitones, shift, n, sampleRate });
    // The levels come last so that they scale the untouched input, the mix and the restored bands
    // alike.
    finish();
}
} // namespace voice::retune
