#pragma once

#include "retune/FormantCurve.h"
#include "retune/HarmonicModel.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

/*  Re-singing one span of take audio (one channel) at a target pitch: a
    harmonic-plus-residual model on the 10 ms frame grid.

    Every flagged voiced frame is fitted into harmonics along a refined
    pitch track of the source; the harmonic model at the source pitch is
    subtracted from the input to leave a residual; the harmonics are sung
    again along a phase track that follows the target pitch; the residual
    is shaped, added, and cross-faded (10 ms raised cosine) into the input
    only over the affected frames; band restoration and the frame levels
    come last. Samples outside the affected runs keep the input bit for bit
    (before the level step).

    The long per-sample series are working series from the calling
    thread's pool (WorkingSeries), given back as soon as they are done
    with; a render keeps everything it gives back for its own reuse, and
    the thread keeps at most WorkingSeries::keptBytes of them after it.

    Threads: singSpan keeps no state but that pool; several calls may run
    at once on different threads, and nested on one. The per-frame jobs run through the parallel-for when
    one is given (any worker, any order; it returns when every index is
    done), else in order on the calling thread. A job's exception reaches
    the caller, through the parallel-for when one runs the jobs. */
namespace voice::retune
{
/** Runs job(i) for every i in [0, count) and returns when all are done. */
using ParallelFor = std::function<void (size_t count, const std::function<void (size_t)>& job)>;

/** Fills output (resized to the input) with the re-sung span.
    sourceHz: sung pitch per frame (<= 0 unpitched); targetHz: wanted pitch
    (<= 0 or missing keeps the pitch); flags: nonzero frames are re-sung.
    Optional per-frame series: formant shift (semitones), level (dB), f0
    scales (used only when there is one per frame). */
void singSpan (std::vector<float>& output, const float* samples, uint64_t sampleCount, double sampleRate,
               const std::vector<double>& sourceHz, const std::vector<double>& targetHz,
               const std::vector<uint8_t>& flags, const std::vector<double>* formantShift = nullptr,
               const std::vector<double>* levelDb = nullptr, const std::vector<double>* f0Scales = nullptr,
               const FormantCurve* formantCurve = nullptr, const ParallelFor* parallelFor = nullptr);

/** A frame series read at every sample (linear between frames, held at the
    ends); zeros for an empty series. The second form writes sampleCount
    values to out. */
std::vector<double> framesToSamples (const std::vector<double>& frames, uint64_t sampleCount, double sampleRate);
void framesToSamples (const std::vector<double>& frames, uint64_t sampleCount, double sampleRate, double* out);

/** The pitch in Hz at every sample, interpolated in log pitch between the
    voiced frames and held beyond them; 200 Hz everywhere without any. The
    second form writes sampleCount values to out. */
std::vector<double> f0PerSample (const std::vector<double>& pitchHz, uint64_t sampleCount, double sampleRate);
void f0PerSample (const std::vector<double>& pitchHz, uint64_t sampleCount, double sampleRate, double* out);

/** The [start, end) runs of nonzero bytes, in order. */
std::vector<std::pair<size_t, size_t>> flagRuns (const std::vector<uint8_t>& bytes);

/** 1 over every run of pitched frames that holds a flagged pitched frame. */
std::vector<uint8_t> voicedRunsMask (const std::vector<double>& pitchHz, const std::vector<uint8_t>& flags);

/** The pitch refinement factor of every frame in the run mask (1.0
    elsewhere), from the harmonic fits of scoreF0Scale. */
std::vector<double> refineF0Scales (const double* samples, uint64_t sampleCount, double sampleRate,
                                    const std::vector<double>& pitchHz, const std::vector<uint8_t>& runMask,
                                    const std::vector<double>& pitchPerSample, const ParallelFor* parallelFor);

/** Multiplies every output sample by 10^(level/20) where the level read at
    that sample is nonzero. */
void applyFrameLevels (std::vector<float>& output, const std::vector<double>& levelDb, double sampleRate);

/** What the second frame job reads and writes. */
struct HarmonicRenderJob
{
    const std::vector<HarmonicFrame>* frames = nullptr;
    const double* gainDb = nullptr;       // per frame
    const double* targetPhase = nullptr;  // per sample
    const double* triangle = nullptr;
    int64_t hop = 0;
    std::vector<std::vector<double>>* buffers = nullptr; // buffers[index - firstBuffer] for frame index of the list
    size_t firstBuffer = 0;                              // lowest index given to the job
};

/** Sings the index-th frame of the list along the target phase into its
    own buffer. */
void renderHarmonicFrame (const HarmonicRenderJob& job, size_t index);
} // namespace voice::retune
