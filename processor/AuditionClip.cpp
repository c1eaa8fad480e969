/*
 * Turns one note of an analysed take into a short clip to listen to. renderAuditionClip drives the
 * rest: it fixes the span of frames and samples, works out the target curve under the note's edit,
 * copies or re-sings the span, fades it, and last measures the pitch and harmonics a held note
 * goes on with. The order matters, because the harmonics are read from the finished samples at a
 * hold point counted from the span's first frame. The scratch carries the curves between steps, so
 * two renders must not use one at the same time.
 */
#include "processor/AuditionClip.h"

#include "core/AnalysisResult.h"
#include "retune/FrameGrid.h"
#include "retune/NotePlan.h"
#include "retune/SingSpan.h"
#include "retune/TargetPitchCurve.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace
{
constexpr double kMargin = 0.05;       // s of take either side of the note
constexpr double kFadeSeconds = 0.005;
constexpr int kMostHarmonics = 64;

/** A whole-numbered x held to [0, limit] as an int; NaN gives 0. */
int frameWithin (double x, int limit) noexcept
{
    if (! (x > 0.0))
        return 0;
    // Compared as doubles before the cast, since converting a double beyond the int range is
    // undefined.
    return x >= (double) limit ? limit : (int) x;
}

template <typename T>
void cutFrames (const std::vector<T>& all, int first, int last, std::vector<T>& out)
{
    out.assign (all.begin() + first, all.begin() + last);
}
} // namespace

AuditionSpan auditionSpanOf (double start, double duration, int frameCount, double rate, int64_t audioLength) noexcept
{
    AuditionSpan span;
    // A span left at its defaults has end equal to begin, so bad input reaches the caller as an
    // empty span.
    if (frameCount <= 0 || ! (rate > 0.0) || audioLength <= 0 || ! std::isfinite (start) || ! std::isfinite (duration))
        return span;
    // Rounded outwards to whole frames: a note at 1.003 s lasting 0.5 s gives floor (95.3) = 95
    // and ceil (155.3) = 156, at 48 kHz samples 45600 to 74880.
    span.firstFrame = frameWithin (std::floor ((start - kMargin) / kFrameSeconds), frameCount);
    span.lastFrame = frameWithin (std::ceil ((start + duration + kMargin) / kFrameSeconds), frameCount);
    span.begin = (int64_t) std::llrint (span.firstFrame * kFrameSeconds * rate);
    // Only the end is held to the audio: a begin at or past it leaves the span empty.
    span.end = std::min ((int64_t) std::llrint (span.lastFrame * kFrameSeconds * rate), audioLength);
    return span;
}

double holdPointOf (double start, double duration, int firstFrame, double rate) noexcept
{
    const double d = rate * duration;
    // The second term is the note's offset into the clip. At 48 kHz, a note at 1.003 s lasting 0.5
    // s with first frame 95 gives 14400 + 2544 = 16944.
    return (d > rate * 0.12 ? d * 0.6 : d * 0.5) + (start - firstFrame * kFrameSeconds) * rate;
}

int harmonicOrderFor (double rate) noexcept
{
    // The larger order keeps the window about as long in time: 4096 points at 48 kHz and 8192 at
    // 96 kHz both last about 85 ms.
    return rate > 60000.0 ? 13 : 12;
}

int harmonicCountFor (double rate, double pitchHz) noexcept
{
    if (! (pitchHz > 0.0) || ! (rate > 0.0))
        return 0;
    // At 48 kHz the 9000 Hz limit is the lower one: 220 Hz gives 40.9, cut to 40, and 100 Hz gives
    // 90, held to 64. A pitch above the limit gives 0.
    const double count = std::min (rate * 0.45, 9000.0) / pitchHz;
    return count >= kMostHarmonics ? kMostHarmonics : (int) count;
}

double medianTargetHz (const std::vector<double>& targetHz, double start, double duration)
{
    const int size = (int) std::min<size_t> (targetHz.size(), (size_t) std::numeric_limits<int>::max());
    // Rounded inwards, unlike the clip's span, so the margins do not count towards the median.
    const int from = frameWithin (std::ceil (start / kFrameSeconds), size);
    const int to = frameWithin (std::floor ((start + duration) / kFrameSeconds), size);
    std::vector<double> voiced;
    for (int i = from; i < to; ++i)
        if (targetHz[(size_t) i] > 0.0)
            voiced.push_back (targetHz[(size_t) i]);
    if (voiced.empty())
        return 0.0;
    // With an even count this is the upper of the two middle values: 200, 210, 220, 230 gives 220.
    const auto middle = voiced.begin() + (std::ptrdiff_t) (voiced.size() / 2);
    std::nth_element (voiced.begin(), middle, voiced.end());
    return *middle;
}

// Defined here because the header only forward-declares FFT, and unique_ptr needs the complete
// type to delete it.
AuditionScratch::AuditionScratch() = default;
AuditionScratch::~AuditionScratch() = default;

std::vector<float> harmonicsAt (const std::vector<float>& samples, double holdPoint, double pitchHz, double rate,
                                AuditionScratch& scratch)
{
    const int count = harmonicCountFor (rate, pitchHz);
    if (count == 0)
        return {};
    const int order = harmonicOrderFor (rate);
    // The transform is built again only when the order changes, as when the rate crosses 60 kHz.
    if (scratch.fft == nullptr || scratch.fft->getSize() != (1 << order))
        scratch.fft = std::make_unique<juce::dsp::FFT> (order);
    const int n = 1 << order;

    // n points centred on the hold point, Hann-weighted, zero outside the clip.
    auto& data = scratch.spectrum;
    // The frequency-only transform works in place and needs room for 2n floats, though only n are
    // input.
    data.assign ((size_t) (2 * n), 0.0f);
    const int64_t offset = std::llround (holdPoint) - n / 2;
    const auto length = (int64_t) samples.size();
    double weightSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / (n - 1));
        weightSum += w;
        const int64_t at = offset + i;
        if (at >= 0 && at < length)
            data[(size_t) i] = (float) (samples[(size_t) at] * w);
    }
    scratch.fft->performFrequencyOnlyForwardTransform (data.data(), true);

    // Each harmonic is the strongest bin within two of where it should lie.
    std::vector<float> amplitudes ((size_t) count, 0.0f);
    const double binHz = rate / n;
    for (int h = 1; h <= count; ++h)
    {
        // For 220 Hz at 48 kHz a bin is 11.72 Hz wide, so harmonic 1 falls on bin 19 and bins 17
        // to 21 are searched. The loop's bounds leave out bin 0 and stay below half the rate.
        const auto b = (int64_t) std::llround (h * pitchHz / binHz) - 2;
        float peak = 0.0f;
        for (int64_t k = std::max<int64_t> (b, 1); k <= b + 4 && k < n / 2; ++k)
            peak = std::max (peak, data[(size_t) k]);
        // A sine of amplitude A peaks at about A * weightSum / 2, so this scaling gives A back.
        amplitudes[(size_t) h - 1] = (float) (2.0 * peak / weightSum);
    }
    return amplitudes;
}

void fadeClipEdges (std::vector<float>& samples, double rate) noexcept
{
    // At 48 kHz f is 240. If it comes to 0 the loop never runs, so the ramp's division is never by
    // zero.
    const auto f = (size_t) (rate * kFadeSeconds);
    const size_t length = samples.size();
    for (size_t k = 0; k < f && k < length; ++k)
    {
        const auto ramp = (float) k / (float) f;
        samples[k] *= ramp;
        samples[length - 1 - k] *= ramp;
    }
}

std::unique_ptr<AuditionClip> renderAuditionClip (const AnalysisResult& analysis, const std::vector<float>& audio,
                                                  double rate, const std::vector<double>& pitchFrames,
                                                  int noteIndex, const NoteEdit& edit, int serial,
                                                  AuditionScratch& scratch)
{
    const Note& note = analysis.notes[(size_t) noteIndex];
    const auto span = auditionSpanOf (note.start, note.duration, (int) pitchFrames.size(), rate, (int64_t) audio.size());
    if (span.empty())
        return nullptr;

    // One plan of the note with its edit alone gives both the frames to sing
    // and the pitch the note is heard at.
    const auto plan = notesAsEdited (analysis, EditMap { { noteIndex, edit } }, nullptr);
    // Needed for a neutral edit too, since the note's median pitch is read from targetHz below.
    targetPitchCurve (pitchFrames, plan, scratch.targetHz, scratch.changed, scratch.vibratoKeep, scratch.formantShift,
                      scratch.gainDb);

    auto clip = std::make_unique<AuditionClip>();
    clip->rate = rate;
    clip->serial = serial;
    const float* from = audio.data() + span.begin;
    const auto count = (uint64_t) (span.end - span.begin);
    if (edit.isNeutral())
    {
        clip->samples.assign (from, from + count);
    }
    else
    {
        const int first = span.firstFrame, last = span.lastFrame;
        cutFrames (pitchFrames, first, last, scratch.spanSungHz);
        cutFrames (scratch.targetHz, first, last, scratch.spanTargetHz);
        cutFrames (scratch.formantShift, first, last, scratch.spanFormant);
        cutFrames (scratch.gainDb, first, last, scratch.spanGain);
        // Not cutFrames, which wants one element type: changed holds char, the flags uint8_t.
        scratch.spanFlags.assign (scratch.changed.begin() + first, scratch.changed.begin() + last);
        voice::retune::singSpan (clip->samples, from, count, rate, scratch.spanSungHz, scratch.spanTargetHz,
                                 scratch.spanFlags, &scratch.spanFormant, &scratch.spanGain);
    }
    fadeClipEdges (clip->samples, rate);

    clip->holdPoint = holdPointOf (note.start, note.duration, span.firstFrame, rate);
    clip->pitchHz = medianTargetHz (scratch.targetHz, note.start, note.duration);
    if (clip->pitchHz > 0.0)
        clip->harmonics = harmonicsAt (clip->samples, clip->holdPoint, clip->pitchHz, rate, scratch);
    return clip;
}
