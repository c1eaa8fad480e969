#pragma once

#include "retune/CacheKey.h"
#include "retune/Retuned.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace voice::retune { struct FormantCurve; }

/*  Which stretches of a take a job re-sings, cut into pieces that workers
    render independently, and which pieces are unchanged since the previous
    job so that their rendered samples are reused.

    Design notes
    - Only frames the edits touch are planned: voiced runs holding a changed
      frame, level and formant changes, and frames the timing moved, each
      widened by 10 frames (100 ms) on both sides and merged where they
      touch. Everything else plays from the take unchanged.
    - A long span with moved frames is cut at unvoiced gaps near 20 s into
      it, so that several workers share it and the part near the playhead
      arrives early. A span without moved frames stays whole.
    - A piece is reused when its slices of the curves, its frames and its
      formant curve are exactly those of a cached piece and its audio has
      the cached content key. While the stretched main channel is the very
      object of the previous job, the cached keys hold without hashing.
    - The key is a 64-bit FNV-style hash of the sample bits of the four
      audio channels over the piece's samples.
    - Everything here runs on the Retuner thread, except pieceKey and
      pieceSampleRange (pure; the renderers call them on any thread). */

/** One piece of a job's plan: output frames [start, end) with the slices
    of the render's curves over them, and its result once rendered or
    reused. */
struct PlannedPiece
{
    size_t start = 0, end = 0;           // output frames
    std::vector<double> targetHz;        // pitch to sing, Hz
    std::vector<double> vibratoKeep;
    std::vector<double> formantShift;    // semitones
    std::vector<double> gainDb;
    std::vector<double> sungHz;          // sung pitch, Hz; 0 unvoiced
    std::vector<uint8_t> changed;        // 1 where the pitch target changed
    Retuned::PiecePtr piece;             // null until rendered or reused
    uint64_t key = 0;                    // content key of the piece's audio; 0 until known
    std::weak_ptr<const voice::retune::FormantCurve> formantCurveId; // the curve at planning time; compared only
};

/** The per-output-frame curves of a job that the plan reads. */
struct PlanInputs
{
    const std::vector<double>& sungHz;       // one per output frame: outFrames = sungHz.size()
    const std::vector<double>& targetHz;
    const std::vector<char>& changed;
    const std::vector<double>& vibratoKeep;
    const std::vector<double>& formantShift;
    const std::vector<double>& gainDb;       // noise levels included
    const std::vector<uint8_t>& moved;       // 1 where the timing moved the frame; may be shorter
};

/** The frame spans [a, b) to render, in order: candidate runs widened by
    10 frames, merged where they touch or overlap, long spans with moved
    frames cut at unvoiced gaps. */
std::vector<std::pair<size_t, size_t>> plannedSpans (const PlanInputs& inputs);

/** A PlannedPiece for every planned span, with its slices, no result,
    key 0 and the given formant curve. */
std::vector<PlannedPiece> planPieces (const PlanInputs& inputs,
                                      const std::shared_ptr<const voice::retune::FormantCurve>& formantCurve);

/** The channels a piece's content key covers; a null channel is absent. */
struct PieceChannels
{
    const std::vector<float>* stretchedMain = nullptr;
    const std::vector<float>* take = nullptr;           // unstretched main channel
    const std::vector<float>* stretchedLeft = nullptr;  // both null without a side channel
    const std::vector<float>* stretchedRight = nullptr;
};

/** Content key of the channels' samples [first, end), each channel limited
    to its length. Any thread. */
uint64_t pieceKey (const PieceChannels& channels, int64_t first, int64_t end) noexcept;

/** Samples [round(start x spf), round(end x spf)) of a piece (halves away
    from zero), the end limited to the stretched main channel's length:
    the range its renderer re-sings and keys. Any thread. */
std::pair<int64_t, int64_t> pieceSampleRange (const PlannedPiece& piece, double samplesPerFrame,
                                              size_t stretchedLength) noexcept;

/*  The rendered pieces of the previous job with the inputs they were
    rendered from, for reuse by the next job. The Retuner thread only. */
class PieceCache
{
public:
    /** Gives every planned piece whose inputs and audio are unchanged since
        it was cached its cached result (in plan[k].piece and rendered[k],
        which is resized to the plan) and its key, then empties the cache:
        the pieces not given are no longer held here (replace fills it
        again). stretchedMain: the job's stretched main channel (also in
        channels). A switch between mono and stereo empties the cache first. */
    void reuse (std::vector<PlannedPiece>& plan, std::vector<Retuned::PiecePtr>& rendered,
                const std::shared_ptr<const std::vector<float>>& stretchedMain, const PieceChannels& channels,
                bool stereo, double samplesPerFrame);

    /** After a job's render phase (finished or cancelled): the cache holds
        the job's pieces that have a result (rendered[k] for plan[k]), in
        plan order. */
    void replace (std::vector<PlannedPiece> plan, const std::vector<Retuned::PiecePtr>& rendered);

    /** The cached keys must be computed again (the job's render failed). */
    void forgetKeys() noexcept { stretchedKey.clear(); }

    const std::vector<PlannedPiece>& pieces() const noexcept { return cached; }
    bool isStereo() const noexcept { return stereo; }

private:
    std::vector<PlannedPiece> cached; // plan order: sorted by start, disjoint
    bool stereo = false;              // rendered with a side channel
    CacheKey stretchedKey;            // the stretched main channel the cached keys were made on
};
