#pragma once

#include "retune/CacheKey.h"
#include "retune/NoiseSegment.h"
#include "retune/NoteEdit.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct AnalysisResult;
struct Retuned;
namespace voice::retune
{
struct FormantCurve;
struct NoisePhones;
} // namespace voice::retune

/*  The per-take preparation of a render job: from a take, its analysis and
    an edit map to the per-frame curves and channels that the piece plan and
    the render workers read.

    Design notes
    - Two time axes: source time (the take as recorded) and output time
      (after the user's timing changes), both in 10 ms frames. Without
      timing changes they coincide and nothing is stretched.
    - The costly per-take work (the time stretch, the main + side and
      main - side channels, the frame levels, the formant curve, the noise
      classes) lives in TakeCaches between jobs, each value tied by a
      CacheKey to the objects it was made from. A job that only changes the
      edits recomputes the source times, the moved flags, the sung pitch
      and the target curves, and reuses everything else.
    - A cache's key is cleared before its value is replaced and set after,
      so an exception or a stop half-way leaves it recomputed next time,
      never stale.
    - The long steps (stretch, levels, formant analysis, noise classes, the
      stereo channels) ask the stop test as they go; once it answers true
      the job is abandoned and nothing half-made is cached.
    - When a take needs both its formant curve and its noise classes (the
      two longest steps, independent of each other), the noise classes are
      made on a thread of their own meanwhile.

    Threads
    - TakeCaches belongs to the Retuner thread: prepare and every field are
      touched by it alone. The thread beside it that makes the noise
      classes reads only the job's take, pitch and phones, and prepare
      joins it before it returns or throws. The counters in `computed` are
      atomics so that other threads (tests, diagnostics) may read them
      while it works.
    - The shared channels, levels and formant curve are never written after
      they were made: render workers and published results read them
      without locks. */

/** What one job prepares from. */
struct JobInput
{
    std::shared_ptr<const AnalysisResult> analysis;
    std::shared_ptr<std::vector<float>> audio; // the take's main channel
    std::shared_ptr<std::vector<float>> side;  // may be null; used only with the main channel's length
    double sampleRate = 0.0;
    std::shared_ptr<const voice::retune::NoisePhones> noisePhones; // may be null
};

/** Everything the piece plan and the render workers need of one job. The
    per-frame curves hold outFrames values; the channels are shared with
    the caches and never written. */
struct PreparedJob
{
    int frames = 0;    // frames of the take in source time
    int outFrames = 0; // frames of the stretched take
    double sampleRate = 0.0;
    bool stereo = false; // the job uses the side channel

    std::vector<uint8_t> moved; // per output frame (the first `frames`), 1 where the timing moves it half a sample or more
    std::vector<double> sungHz; // sung pitch per output frame, 0 unvoiced
    std::vector<double> targetHz, vibratoKeep, formantShift;
    std::vector<double> gainDb; // with the noise levels of the edits added
    std::vector<char> changed;

    std::shared_ptr<std::vector<float>> take;           // unstretched main channel
    std::shared_ptr<std::vector<float>> stretchedMain;  // take itself without timing changes
    std::shared_ptr<std::vector<float>> left, right;    // unstretched main +/- side; null when mono
    std::shared_ptr<std::vector<float>> stretchedLeft, stretchedRight; // null when mono
    std::shared_ptr<const voice::retune::FormantCurve> formantCurve;   // null for takes under 60 s
};

/** Answers true once the work must end (the Retuner closes or its thread
    must exit), and from then on keeps answering true. May be empty: never
    stop. Asked from the Retuner thread and, while the noise classes are
    made beside the formant analysis, from that thread too: it must be safe
    to call from two threads at once (atomic flags). */
using StopTest = std::function<bool()>;

/** The per-take data a Retuner keeps from job to job. */
struct TakeCaches
{
    std::shared_ptr<std::vector<double>> levels; // dB per output frame; shared with the results
    CacheKey levelsKey;                          // the stretched main channel

    std::vector<char> outputNoise; // noise class per output frame

    std::shared_ptr<const voice::retune::FormantCurve> formantCurve; // null for takes under 60 s
    CacheKey formantKey;                                             // the audio

    CacheKey noiseKey;                               // the audio
    std::shared_ptr<const std::vector<char>> sourceNoise; // noise class per source frame
    std::vector<uint8_t> breathFlagsUsed;            // the analysis' breath flags applied to it
    CacheKey outputNoiseSource;                      // the sourceNoise outputNoise was mapped from
    CacheKey phonesKey;                              // the noise phones of sourceNoise

    std::vector<double> timesUsed;                     // source times of the stretched channels
    std::shared_ptr<std::vector<float>> stretchedMain;
    CacheKey stretchKey;                               // the audio
    CacheKey stretchSideKey;                           // the unstretched left channel (null when mono)

    std::shared_ptr<std::vector<float>> left, right; // main + side, main - side
    CacheKey sideKey;                                // the side channel
    CacheKey sideMainKey;                            // the main channel they were made with

    std::shared_ptr<std::vector<float>> stretchedLeft, stretchedRight;

    /** How often each per-take step ran. Read from any thread. */
    struct Counts
    {
        std::atomic<uint32_t> stretches { 0 };
        std::atomic<uint32_t> levels { 0 };
        std::atomic<uint32_t> formantAnalyses { 0 };
        std::atomic<uint32_t> noiseClassifications { 0 };
    } computed;

    /** Prepares one job: its source times and moved flags, the stretched
        channels, the sung pitch, levels, formant curve and noise classes
        (from the caches where their keys match), the render plan and its
        target curves. Fills base's stretched and unstretched channels,
        stereo flag, analysis identity, take start, rate, levels, noise
        segments, target MIDI line and edited mask. Answers nothing when
        shouldStop answered true. Throws std::invalid_argument without an
        analysis, without audio or without a positive rate. Retuner
        thread. */
    std::optional<PreparedJob> prepare (const JobInput& input, const EditMap& edits, Retuned& base,
                                        const StopTest& shouldStop);
};

/** Adds the sibilant and breath levels of the edited notes to gainDb: per
    segment of an edited note (its edit limited to its ranges), the
    sibilants' or breaths' dB plus, where gainDb held exactly 0, the note's
    level, over the segment and one frame either side (weights 0.25 on the
    outer frames, 0.75 on the segment's first and last). Any thread. */
void addNoiseLevels (std::vector<double>& gainDb, const std::vector<NoiseSegment>& segments, const EditMap& edits);
