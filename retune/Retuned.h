#pragma once

#include "retune/CacheKey.h"
#include "retune/NoiseSegment.h"
#include "retune/NoteEdit.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct AnalysisResult;
struct PlannedPiece;

/*  One immutable render result of a voice (the lead or a harmony voice).

    Design
    - A piece holds no output samples: it holds, per channel, the difference
      between the re-sung signal and the unstretched take at the same sample
      positions (output time at the take's rate). A player adds the
      difference to the take wherever a piece exists and plays the take
      unchanged everywhere else.
    - Pieces are sorted by start and never overlap; they are shared between
      consecutive results, so a reused piece costs no copy.
    - Lookups take a cursor owned by the reader (one per playback stream,
      starting at 0): the index of the piece found last. Reading upward costs
      one comparison per sample; a jump costs one binary search.
    - madeFrom is a weak reference compared by owner: it does not keep the
      analysis alive, and a new analysis at a freed one's address is never
      taken for it.

    Threads
    - A Retuned is filled by the thread that makes it and never changed once
      its shared pointer has been published; from then on any thread (the
      audio thread included) reads it without locks.
    - pieceAt and sampleAt are lock- and allocation-free (audio thread safe);
      a cursor must not be shared between threads. */
struct Retuned
{
    struct Piece
    {
        int64_t start = 0;        // first sample, output time at the take's rate
        std::vector<float> left;  // first stereo channel, or the main channel of a mono piece
        std::vector<float> right; // second stereo channel; empty for a mono piece

        /** One past the last sample the piece covers. */
        int64_t end() const noexcept { return start + (int64_t) left.size(); }
    };

    using PiecePtr = std::shared_ptr<const Piece>;

    std::weak_ptr<const AnalysisResult> madeFrom;   // identity only; does not keep the result alive
    EditMap edits;                                  // the edits the render was made for
    std::shared_ptr<std::vector<float>> stretched;  // main channel after the timing changes
    std::shared_ptr<std::vector<float>> take;       // main channel, unstretched
    double takeStart = 0.0;                         // the take's start on the host timeline, seconds
    double sampleRate = 0.0;
    bool stereo = false;                            // the job used a side channel
    std::vector<PiecePtr> pieces;                   // sorted by start, disjoint
    std::vector<std::pair<int64_t, int64_t>> pending; // planned ranges a partial result does not hold yet
    std::vector<float> targetMidi;                  // per output frame, 0 where there is no target
    std::vector<char> editedMask;                   // per output frame, 1 where the pitch target changed
    std::vector<NoiseSegment> segments;             // sibilant and breath runs
    std::shared_ptr<std::vector<double>> levels;    // dB per output frame of the stretched main channel

    /** True when the render was made from this very analysis object (or
        both are null). Any thread; lock- and allocation-free. */
    template <typename Analysis>
    bool isMadeFrom (const std::shared_ptr<Analysis>& analysis) const noexcept { return sameOwner (madeFrom, analysis); }

    /** The left difference at sample index; 0 outside every piece. Leaves the
        cursor on the piece that holds index, or on the first piece that
        starts after it. Any thread; lock- and allocation-free. */
    float pieceAt (int64_t index, size_t& cursor) const noexcept;

    /** Both channels' difference at sample index (both 0 outside every
        piece). The right output gets the left value where the piece has no
        right channel or its right channel is shorter. Moves the cursor as
        pieceAt does. Any thread; lock- and allocation-free. */
    void sampleAt (int64_t index, size_t& cursor, float& leftOut, float& rightOut) const noexcept;

private:
    /** Moves the cursor to the first piece whose end lies beyond index. */
    void seek (int64_t index, size_t& cursor) const noexcept;
};

/** A new, empty result (no pieces, null channels, zero numbers). Not for the
    audio thread (it allocates). */
std::shared_ptr<Retuned> makeRetuned();

/** Whether a publish ends its job or reports progress. */
enum class PublishKind
{
    partial, // the job goes on: unrendered pieces are pending, earlier pieces fill in
    final    // exactly the plan's rendered or reused pieces
};

/** A new result from a job's base result (its pieces and pending ranges
    are ignored) and its plan: rendered[k] is the result of plan[k], null
    while it has none. A partial result lists the sample ranges of the
    pieces still missing in `pending` and keeps every piece of the last
    published result of the same analysis that no newly rendered piece
    overlaps (touching is not overlapping). samplesPerFrame: 0.01 x the
    sample rate. The Retuner thread. */
std::shared_ptr<Retuned> assembleRetuned (PublishKind kind, const Retuned& base, const std::vector<PlannedPiece>& plan,
                                          const std::vector<Retuned::PiecePtr>& rendered, double samplesPerFrame,
                                          const Retuned* lastPublished);
