/*
 * Decides which frame spans of a take have to be rendered again and which earlier renders can
 * stand in for them. Runs with a change are widened, merged and, if long and moved, cut in
 * unvoiced gaps; planPieces then copies the curves of each span into a piece. PieceCache compares
 * those copies, and a hash of the audio beneath them, with the pieces it kept. A round calls reuse
 * first, which empties the cache, and replace once the remaining pieces are rendered.
 */
#include "retune/PiecePlan.h"
#include "retune/FormantCurve.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
using Span = std::pair<size_t, size_t>;

constexpr size_t widenFrames = 10;
constexpr size_t longestMovedSpan = 3000; // 30 s
constexpr size_t cutTarget = 2000;        // cut nearest 20 s into the span ...
constexpr size_t cutFrom = 1000;          // ... between 10 s
constexpr size_t cutBefore = 4000;        // ... and 40 s into it,
constexpr size_t cutTailRoom = 500;       // ... at least 5 s before its end
constexpr size_t gapLengths[] = { 20, 6 }; // the longer gap first

bool voicedAt (const std::vector<double>& sungHz, size_t i) noexcept { return i < sungHz.size() && sungHz[i] > 0.0; }

bool nonZero (double v) noexcept { return ! juce::exactlyEqual (v, 0.0); } // NaN counts as not 0

/** Appends run [s, e) widened by 10 frames on each side within [0, outFrames). */
void addWidened (std::vector<Span>& spans, size_t s, size_t e, size_t outFrames)
{
    // Tested before subtracting, as the unsigned difference would wrap for a run that starts
    // within the first 10 frames. A run [4, 30) becomes [0, 40).
    const auto a = s > widenFrames ? s - widenFrames : 0;
    const auto b = std::min (e + widenFrames, outFrames);
    // Drops a run that lies past the last output frame, which can happen when a curve is longer
    // than sungHz.
    if (a < b)
        spans.emplace_back (a, b);
}

/** Every maximal run of frames [0, count) where test holds. */
template <typename Test, typename Run>
void forEachRun (size_t count, Test test, Run run)
{
    for (size_t i = 0; i < count;)
    {
        if (! test (i))
        {
            ++i;
            continue;
        }
        const auto s = i;
        while (i < count && test (i))
            ++i;
        run (s, i);
    }
}

// A voiced run with one changed frame is taken whole, so that its edges fall where the voice stops
// and not in the middle of a sung sound. The gain, formant and moved curves add only the runs
// where they are set. The spans come unsorted and may overlap.
std::vector<Span> candidateSpans (const PlanInputs& in)
{
    const auto outFrames = in.sungHz.size();
    std::vector<Span> spans;
    const auto add = [&] (size_t s, size_t e) { addWidened (spans, s, e, outFrames); };

    forEachRun (outFrames, [&] (size_t i) { return in.sungHz[i] > 0.0; }, [&] (size_t s, size_t e)
    {
        for (size_t i = s; i < e && i < in.changed.size(); ++i)
            if (in.changed[i] != 0)
                return add (s, e);
    });
    forEachRun (in.gainDb.size(), [&] (size_t i) { return nonZero (in.gainDb[i]); }, add);
    forEachRun (in.formantShift.size(), [&] (size_t i) { return nonZero (in.formantShift[i]); }, add);
    forEachRun (in.moved.size(), [&] (size_t i) { return in.moved[i] != 0; }, add);
    return spans;
}

// Spans that only touch are joined too: [0, 30) and [30, 50) become [0, 50). The result is sorted
// and has a gap between neighbours.
std::vector<Span> merged (std::vector<Span> spans)
{
    std::sort (spans.begin(), spans.end());
    std::vector<Span> out;
    for (const auto& span : spans)
    {
        if (out.empty() || span.first > out.back().second)
            out.push_back (span);
        else
            out.back().second = std::max (out.back().second, span.second);
    }
    return out;
}

/** The middle of the unvoiced run of at least minGap frames nearest
    S + 2000, scanning from S + 1000 to min(S + 4000, E - 500); 0 when
    there is none (a cut never lies at 0: it is at least S + 1000). */
size_t cutPoint (const std::vector<double>& sungHz, size_t S, size_t E, size_t minGap)
{
    // The subtraction cannot wrap, since emitCut calls this only for spans longer than 3000
    // frames.
    const auto scanEnd = std::min (S + cutBefore, E - cutTailRoom);
    const auto target = S + cutTarget;
    size_t best = 0, bestScore = SIZE_MAX;
    // An unvoiced run that began earlier is measured from S + 1000 on, which keeps its middle out
    // of the first 10 s. A run that begins before scanEnd is followed past it, up to E.
    for (size_t w = S + cutFrom; w < scanEnd;)
    {
        if (voicedAt (sungHz, w))
        {
            ++w;
            continue;
        }
        auto runEnd = w + 1;
        while (runEnd < E && ! voicedAt (sungHz, runEnd))
            ++runEnd;
        if (runEnd - w >= minGap)
        {
            // With S = 0 an unvoiced run [1900, 1930) gives the cut 1915 and the score 85. On
            // equal scores the earlier cut stays.
            const auto x = (w + runEnd) / 2;
            const auto score = x > target ? x - target : target - x;
            if (score < bestScore)
            {
                best = x;
                bestScore = score;
            }
        }
        w = runEnd;
    }
    return best;
}

bool holdsMovedFrame (const std::vector<uint8_t>& moved, Span span)
{
    for (auto i = span.first; i < span.second && i < moved.size(); ++i)
        if (moved[i] != 0)
            return true;
    return false;
}

// Only a span that holds a moved frame is cut; others stay whole at any length. A gap of 20 frames
// is preferred even if a 6-frame one lies nearer the target. The loop ends because a cut advances
// S by at least 1000 frames, and without a gap the rest stays in one piece.
void emitCut (const PlanInputs& in, Span span, std::vector<Span>& out)
{
    auto [S, E] = span;
    if (holdsMovedFrame (in.moved, span))
    {
        while (E - S > longestMovedSpan)
        {
            size_t cut = 0;
            for (const auto gap : gapLengths)
                if ((cut = cutPoint (in.sungHz, S, E, gap)) != 0)
                    break;
            if (cut == 0)
                break;
            out.emplace_back (S, cut);
            S = cut;
        }
    }
    out.emplace_back (S, E);
}

// Both ends are limited to the vector's size, so a curve that is empty or shorter than the span
// gives a shorter slice, not a read past its end.
template <typename T>
std::vector<T> sliceOf (const std::vector<T>& values, Span span)
{
    const auto a = std::min (span.first, values.size()), b = std::min (span.second, values.size());
    return std::vector<T> (values.begin() + (std::ptrdiff_t) a, values.begin() + (std::ptrdiff_t) b);
}

// Because NaN never matches, a piece with a NaN in one of these curves is rendered anew every
// time.
bool sameValues (const std::vector<double>& a, const std::vector<double>& b) noexcept
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                       [] (double x, double y) { return juce::exactlyEqual (x, y); }); // a NaN never equals
}

// Compares the edit side of two pieces only; the audio under them is covered by the key. An input
// added to PlannedPiece that affects the render must be compared here, or stale renders would be
// reused.
bool sameInputs (const PlannedPiece& a, const PlannedPiece& b) noexcept
{
    return a.start == b.start && a.end == b.end && sameOwner (a.formantCurveId, b.formantCurveId)
        && a.changed == b.changed && sameValues (a.targetHz, b.targetHz) && sameValues (a.gainDb, b.gainDb)
        && sameValues (a.formantShift, b.formantShift) && sameValues (a.vibratoKeep, b.vibratoKeep)
        && sameValues (a.sungHz, b.sungHz);
}

constexpr uint64_t keySeed = 0x14650fb0739d0383ull;
constexpr uint64_t keyPrime = 0x100000001b3ull;
constexpr uint64_t channelMark = 0x9e3779b97f4a7c15ull;
} // namespace

// The spans come in ascending order without overlap, and the parts of a cut span meet exactly.
// PieceCache relies on this order for its search.
std::vector<std::pair<size_t, size_t>> plannedSpans (const PlanInputs& inputs)
{
    std::vector<Span> out;
    for (const auto& span : merged (candidateSpans (inputs)))
        emitCut (inputs, span, out);
    return out;
}

std::vector<PlannedPiece> planPieces (const PlanInputs& inputs,
                                      const std::shared_ptr<const voice::retune::FormantCurve>& formantCurve)
{
    std::vector<PlannedPiece> plan;
    for (const auto& span : plannedSpans (inputs))
    {
        auto& piece = plan.emplace_back();
        piece.start = span.first;
        piece.end = span.second;
        piece.targetHz = sliceOf (inputs.targetHz, span);
        piece.vibratoKeep = sliceOf (inputs.vibratoKeep, span);
        piece.formantShift = sliceOf (inputs.formantShift, span);
        piece.gainDb = sliceOf (inputs.gainDb, span);
        piece.sungHz = sliceOf (inputs.sungHz, span);
        const auto changed = sliceOf (inputs.changed, span);
        piece.changed.assign (changed.begin(), changed.end());
        piece.formantCurveId = formantCurve;
    }
    return plan;
}

// Hashes the bit patterns, so even 0.0 and -0.0 give different keys. The mark after each channel
// records where it ended, so the same samples divided differently between channels change the key.
// A null channel adds nothing, and the range is limited to the samples a channel has.
uint64_t pieceKey (const PieceChannels& channels, int64_t first, int64_t end) noexcept
{
    uint64_t h = keySeed;
    for (const auto* channel : { channels.stretchedMain, channels.take, channels.stretchedLeft, channels.stretchedRight })
    {
        if (channel == nullptr)
            continue;
        const auto to = std::min (end, (int64_t) channel->size());
        for (auto i = std::max<int64_t> (first, 0); i < to; ++i)
            h = (h ^ std::bit_cast<uint32_t> ((*channel)[(size_t) i])) * keyPrime;
        h = (h ^ channelMark) * keyPrime;
    }
    return h;
}

// Start and end are rounded the same way, so pieces that meet at a frame also meet at a sample: at
// 441 samples per frame, frame 100 is sample 44100 for both. Only the end is limited to the audio,
// so the start can lie beyond it; pieceKey then hashes no samples.
std::pair<int64_t, int64_t> pieceSampleRange (const PlannedPiece& piece, double samplesPerFrame,
                                              size_t stretchedLength) noexcept
{
    const auto s = std::llround ((double) piece.start * samplesPerFrame);
    const auto e = std::min<int64_t> (std::llround ((double) piece.end * samplesPerFrame), (int64_t) stretchedLength);
    return { s, e };
}

void PieceCache::reuse (std::vector<PlannedPiece>& plan, std::vector<Retuned::PiecePtr>& rendered,
                        const std::shared_ptr<const std::vector<float>>& stretchedMain, const PieceChannels& channels,
                        bool stereoJob, double samplesPerFrame)
{
    // Renders for the other channel mode do not fit this job, so none of them may be found below.
    if (stereo != stereoJob)
    {
        cached.clear();
        stereo = stereoJob;
    }
    // Must be asked before stretchedKey is overwritten on the next line, or the audio would be
    // compared with itself and old keys would always count as valid.
    const bool keysValid = stretchedKey.matches (stretchedMain);
    stretchedKey = stretchedMain;

    const auto length = stretchedMain != nullptr ? stretchedMain->size() : 0;
    rendered.assign (plan.size(), nullptr);
    for (size_t k = 0; k < plan.size(); ++k)
    {
        auto& piece = plan[k];
        // The binary search needs the cache sorted by start, which holds because replace keeps the
        // order of the plan.
        auto at = std::lower_bound (cached.begin(), cached.end(), piece.start,
                                    [] (const PlannedPiece& c, size_t start) { return c.start < start; });
        while (at != cached.end() && at->start == piece.start && ! sameInputs (*at, piece))
            ++at;
        if (at == cached.end() || at->start != piece.start)
            continue; // no candidate: the renderer keys the piece

        // With the same stretched audio the old key is taken over without hashing. Otherwise the
        // samples are hashed again, and the old render is used only if they turn out unchanged
        // over this piece's range.
        if (keysValid)
        {
            piece.key = at->key;
        }
        else
        {
            const auto [s, e] = pieceSampleRange (piece, samplesPerFrame, length);
            piece.key = pieceKey (channels, s, e);
        }
        if (piece.key == at->key)
            rendered[k] = piece.piece = at->piece;
    }

    // What was not given is rendered anew: the cache lets go of it, so
    // that each old piece goes once no published result holds it.
    cached.clear();
}

// plan and rendered are matched by index. A piece without a render is left out, so what the cache
// holds can be handed out by reuse as it is.
void PieceCache::replace (std::vector<PlannedPiece> plan, const std::vector<Retuned::PiecePtr>& rendered)
{
    cached.clear();
    for (size_t k = 0; k < plan.size(); ++k)
    {
        if (k < rendered.size() && rendered[k] != nullptr)
        {
            plan[k].piece = rendered[k];
            cached.push_back (std::move (plan[k]));
        }
    }
}
