#include "retune/JobPreparation.h"
#include "core/AnalysisResult.h"
#include "retune/FormantCurve.h"
#include "retune/FrameGrid.h"
#include "retune/NoiseFrames.h"
#include "retune/NotePlan.h"
#include "retune/PitchFrames.h"
#include "retune/Retuned.h"
#include "retune/TargetPitchCurve.h"
#include "retune/TimeMap.h"
#include "retune/TimeStretch.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <system_error>
#include <cmath>
#include <stdexcept>

namespace
{
constexpr double kFormantMinimumSeconds = 60.0;  // shorter takes get no formant curve
constexpr size_t kStopCheckSamples = size_t { 1 } << 20; // samples between two stop tests of the stereo channels

bool stopped (const StopTest& shouldStop) { return shouldStop && shouldStop(); }

// floor (samples / (0.01 x rate)) + 1: the frames of a channel of that length.
int framesOf (size_t samples, double sampleRate)
{
    return (int) std::floor ((double) samples / (kFrameSeconds * sampleRate)) + 1;
}

bool sameTimes (const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size()
        && std::equal (a.begin(), a.end(), b.begin(), [] (double x, double y) { return juce::exactlyEqual (x, y); });
}

// The sung pitch per source frame: the analysis' pitch read without its time map.
std::vector<double> sourcePitchOf (const AnalysisResult& analysis, int frames)
{
    auto unmoved = analysis;
    unmoved.sungStarts.clear();
    unmoved.sungEnds.clear();
    return pitchFramesOf (unmoved, frames);
}

// Runs fill (from, to) over [0, n) a block at a time, asking the stop test
// before each block; false when stopped. A channel filled this way first
// touches a block's pages when it fills them.
template <typename Fill>
bool inBlocks (size_t n, const StopTest& shouldStop, Fill&& fill)
{
    for (size_t from = 0; from < n; from += kStopCheckSamples)
    {
        if (stopped (shouldStop))
            return false;
        fill (from, std::min (n, from + kStopCheckSamples));
    }
    return true;
}

// main + side and main - side; false when stopped.
bool makeStereoChannels (const std::vector<float>& main, const std::vector<float>& side, std::vector<float>& left,
                         std::vector<float>& right, const StopTest& shouldStop)
{
    left.reserve (main.size());
    right.reserve (main.size());
    return inBlocks (main.size(), shouldStop, [&] (size_t from, size_t to) {
        left.resize (to);
        right.resize (to);
        for (size_t i = from; i < to; ++i)
        {
            left[i] = main[i] + side[i];
            right[i] = main[i] - side[i];
        }
    });
}

// (left + right) / 2; false when stopped.
bool makeMeanChannel (const std::vector<float>& left, const std::vector<float>& right, std::vector<float>& mean,
                      const StopTest& shouldStop)
{
    const size_t n = std::min (left.size(), right.size());
    mean.reserve (n);
    return inBlocks (n, shouldStop, [&] (size_t from, size_t to) {
        mean.resize (to);
        for (size_t i = from; i < to; ++i)
            mean[i] = (left[i] + right[i]) * 0.5f;
    });
}

/*  The noise classes of a take, made on a thread of their own when asked to
    (so that the formant analysis runs meanwhile), else when first wanted.
    The work reads only the take, the pitch and the phones, which outlive
    this object; the destructor stops and joins a thread still running. */
class NoiseClasses
{
public:
    NoiseClasses (const std::vector<float>& take, double sampleRate, const std::vector<double>& framePitch,
                  const voice::retune::NoisePhones* notedPhones, const StopTest& shouldStop, bool beside)
        : samples (take), rate (sampleRate), pitch (framePitch), phones (notedPhones), stop (shouldStop)
    {
        if (! beside)
            return;
        try
        {
            running = std::async (std::launch::async, [this] { return classify(); });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: the classes are made when wanted.
        }
    }

    ~NoiseClasses()
    {
        abandoned = true;
        if (running.valid())
            running.wait();
    }

    /** The classes; rethrows what their thread threw. */
    std::vector<char> get() { return running.valid() ? running.get() : classify(); }

private:
    std::vector<char> classify() const
    {
        return voice::retune::noiseFrames (samples.data(), (int64_t) samples.size(), rate, pitch, phones,
                                           [this] { return abandoned.load() || stopped (stop); });
    }

    const std::vector<float>& samples;
    const double rate;
    const std::vector<double>& pitch;
    const voice::retune::NoisePhones* const phones;
    const StopTest& stop;
    std::atomic<bool> abandoned { false }; // set by the destructor; ends a running classification
    std::future<std::vector<char>> running;
};

// The class of every output frame: the source frame its source time falls on.
std::vector<char> outputNoiseOf (const std::vector<char>& sourceNoise, const std::vector<double>& sourceTimes,
                                 int outFrames)
{
    if (sourceTimes.empty())
        return sourceNoise;
    std::vector<char> out ((size_t) std::max (outFrames, 0), 0);
    const size_t mapped = std::min (out.size(), sourceTimes.size());
    for (size_t i = 0; i < mapped; ++i)
        if (const auto k = roundedFrame (sourceTimes[i] / kFrameSeconds); inside (k, sourceNoise.size()))
            out[i] = sourceNoise[(size_t) k];
    return out;
}

// The analysis' breath flags laid over the measured classes: its breaths replace the measured ones.
void applyBreathFlags (std::vector<char>& classes, const std::vector<uint8_t>& flags)
{
    if (flags.empty())
        return;
    for (auto& c : classes)
        if (c == voice::retune::noiseclass::breath)
            c = voice::retune::noiseclass::none;
    const size_t n = std::min (classes.size(), flags.size());
    for (size_t i = 0; i < n; ++i)
        if (flags[i] != 0 && classes[i] != voice::retune::noiseclass::sibilant)
            classes[i] = voice::retune::noiseclass::breath;
}
} // namespace

std::optional<PreparedJob> TakeCaches::prepare (const JobInput& input, const EditMap& edits, Retuned& base,
                                                const StopTest& shouldStop)
{
    if (input.analysis == nullptr || input.audio == nullptr || ! (input.sampleRate > 0.0)
        || ! std::isfinite (input.sampleRate))
        throw std::invalid_argument ("TakeCaches::prepare: a job needs an analysis, audio and a positive sample rate");

    const AnalysisResult& analysis = *input.analysis;
    const std::vector<float>& main = *input.audio;
    const double rate = input.sampleRate;
    const size_t n = main.size();

    PreparedJob job;
    job.sampleRate = rate;
    job.take = input.audio;
    job.frames = framesOf (n, rate);
    const auto times = sourceTimes (analysis, job.frames);

    // The stereo channels, when the side channel fits the take.
    job.stereo = n > 0 && input.side != nullptr && input.side->size() == n;
    if (job.stereo)
    {
        if (! sideKey.matches (input.side) || ! sideMainKey.matches (input.audio))
        {
            sideKey.clear();
            auto l = std::make_shared<std::vector<float>>();
            auto r = std::make_shared<std::vector<float>>();
            if (! makeStereoChannels (main, *input.side, *l, *r, shouldStop))
                return std::nullopt;
            left = std::move (l);
            right = std::move (r);
            sideKey = input.side;
            sideMainKey = input.audio;
        }
        job.left = left;
        job.right = right;
    }

    // The source pitch is made at most once per job, for the stretch and the noise classes.
    std::optional<std::vector<double>> sourcePitch;
    const auto sourcePitchOnce = [&]() -> const std::vector<double>& {
        if (! sourcePitch)
            sourcePitch = sourcePitchOf (analysis, job.frames);
        return *sourcePitch;
    };

    // The stretch, reused while the timing, the audio and the stereo channels stay.
    job.stretchedMain = input.audio;
    job.stretchedLeft = job.left;
    job.stretchedRight = job.right;
    job.moved.assign ((size_t) job.frames, 0);
    if (! times.empty())
    {
        const bool reusable = sameTimes (times, timesUsed) && stretchKey.matches (input.audio)
                           && stretchSideKey.matches (job.left) && stretchedMain != nullptr
                           && (stretchedLeft != nullptr) == job.stereo;
        if (! reusable)
        {
            stretchKey.clear();
            const auto& pitch = sourcePitchOnce();
            std::shared_ptr<std::vector<float>> m, l, r;
            if (job.stereo)
            {
                auto channels = voice::retune::timeStretchStereo (main.data(), { left->data(), right->data() },
                                                                  (int64_t) n, rate, times, pitch, shouldStop);
                if (channels.size() != 2 || stopped (shouldStop))
                    return std::nullopt;
                l = std::make_shared<std::vector<float>> (std::move (channels[0]));
                r = std::make_shared<std::vector<float>> (std::move (channels[1]));
                m = std::make_shared<std::vector<float>>();
                if (! makeMeanChannel (*l, *r, *m, shouldStop))
                    return std::nullopt;
            }
            else
            {
                auto stretched = voice::retune::timeStretch (main.data(), (int64_t) n, rate, times, pitch, shouldStop);
                if (stopped (shouldStop))
                    return std::nullopt;
                m = std::make_shared<std::vector<float>> (std::move (stretched));
            }
            ++computed.stretches;
            stretchedMain = std::move (m);
            stretchedLeft = std::move (l);
            stretchedRight = std::move (r);
            timesUsed = times;
            stretchKey = input.audio;
            stretchSideKey = job.left;
        }
        job.stretchedMain = stretchedMain;
        job.stretchedLeft = stretchedLeft;
        job.stretchedRight = stretchedRight;

        const size_t movedFrames = std::min (job.moved.size(), times.size());
        for (size_t i = 0; i < movedFrames; ++i)
            job.moved[i] = std::abs (times[i] - kFrameSeconds * (double) i) * rate >= 0.5 ? 1 : 0;
    }

    base.stretched = job.stretchedMain;
    base.take = input.audio;
    base.stereo = job.stereo;
    base.madeFrom = input.analysis;
    base.takeStart = analysis.startTime;
    base.sampleRate = rate;

    job.outFrames = framesOf (job.stretchedMain->size(), rate);
    job.sungHz = pitchFramesOf (analysis, job.outFrames);

    // Levels of the stretched main channel; new levels need a new noise mapping.
    bool levelsMade = false;
    if (! levelsKey.matches (job.stretchedMain))
    {
        levelsKey.clear();
        auto made = frameLevelsDb (*job.stretchedMain, rate, job.outFrames, shouldStop);
        if (stopped (shouldStop))
            return std::nullopt;
        levels = std::make_shared<std::vector<double>> (std::move (made));
        levelsKey = job.stretchedMain;
        levelsMade = true;
        ++computed.levels;
    }

    // Formant curve and noise classes of the unstretched take.
    const auto& breathFlags = analysis.breathMask;
    const bool formantStale = ! formantKey.matches (input.audio);
    const bool noiseStale = ! noiseKey.matches (input.audio) || ! phonesKey.matches (input.noisePhones)
                         || breathFlags != breathFlagsUsed;
    if (formantStale || noiseStale)
    {
        const auto& pitch = times.empty() ? job.sungHz : sourcePitchOnce();
        if (stopped (shouldStop))
            return std::nullopt;
        const bool formantRuns = formantStale && (double) n / rate >= kFormantMinimumSeconds;
        NoiseClasses noise (main, rate, pitch, input.noisePhones.get(), shouldStop, noiseStale && formantRuns);
        if (formantStale)
        {
            formantKey.clear();
            formantCurve = nullptr;
            if (formantRuns)
            {
                auto measured = voice::retune::formantAnalysis (main.data(), n, rate, pitch, shouldStop);
                if (stopped (shouldStop))
                    return std::nullopt;
                ++computed.formantAnalyses;
                if (! measured.slopes.empty())
                    formantCurve = voice::retune::makeFormantCurve (std::move (measured));
            }
            formantKey = input.audio;
        }
        if (noiseStale)
        {
            noiseKey.clear();
            auto classes = noise.get();
            if (stopped (shouldStop))
                return std::nullopt;
            ++computed.noiseClassifications;
            applyBreathFlags (classes, breathFlags);
            sourceNoise = std::make_shared<const std::vector<char>> (std::move (classes));
            breathFlagsUsed = breathFlags;
            noiseKey = input.audio;
            phonesKey = input.noisePhones;
            outputNoiseSource.clear();
        }
    }

    if (levelsMade || ! outputNoiseSource.matches (sourceNoise))
    {
        outputNoise = outputNoiseOf (sourceNoise != nullptr ? *sourceNoise : std::vector<char>(), times, job.outFrames);
        outputNoiseSource = sourceNoise;
    }

    if (stopped (shouldStop))
        return std::nullopt;

    // The render plan and its curves.
    base.levels = levels;
    const auto plan = notesAsEdited (analysis, edits, levels.get());
    targetPitchCurve (job.sungHz, plan, job.targetHz, job.changed, job.vibratoKeep, job.formantShift, job.gainDb);
    base.segments = noteSegments (analysis, outputNoise);
    addNoiseLevels (job.gainDb, base.segments, edits);

    base.targetMidi.resize (job.targetHz.size());
    for (size_t i = 0; i < job.targetHz.size(); ++i)
        base.targetMidi[i] = job.targetHz[i] > 0.0 ? (float) (12.0 * std::log2 (job.targetHz[i] / 440.0) + 69.0) : 0.0f;
    base.editedMask = job.changed;

    job.formantCurve = formantCurve;
    return job;
}

void addNoiseLevels (std::vector<double>& gainDb, const std::vector<NoiseSegment>& segments, const EditMap& edits)
{
    // Where the level curve was exactly 0 before any segment was added: there a
    // segment also carries its note's level change.
    std::vector<char> wasZero;
    const auto size = (int64_t) gainDb.size();

    for (const auto& segment : segments)
    {
        const auto found = edits.find (segment.note);
        if (segment.note < 0 || found == edits.end())
            continue;
        const auto edit = found->second.clamped();
        const double p = segment.kind == voice::retune::noiseclass::sibilant ? edit.sibilantsDb : edit.breathsDb;
        const double q = edit.levelDb;
        if (juce::exactlyEqual (p, 0.0) && juce::exactlyEqual (q, 0.0))
            continue;

        if (wasZero.empty())
        {
            wasZero.resize (gainDb.size());
            for (size_t i = 0; i < gainDb.size(); ++i)
                wasZero[i] = juce::exactlyEqual (gainDb[i], 0.0) ? 1 : 0;
        }

        const int64_t first = segment.firstFrame;
        const int64_t end = segment.endFrame;
        for (int64_t i = std::max<int64_t> (first - 1, 0); i <= end && i < size; ++i)
        {
            const double w = i == first - 1 || i == end ? 0.25 : i == first || i == end - 1 ? 0.75 : 1.0;
            gainDb[(size_t) i] += (p + (wasZero[(size_t) i] != 0 ? q : 0.0)) * w;
        }
    }
}
