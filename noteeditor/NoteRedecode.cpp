/*
 * Makes a new set of notes from the probabilities and pitch line stored in a result, then matches
 * the edits of the old notes to the new ones by overlap in time. redecoded leaves its input
 * untouched and returns a copy; carriedEdits needs both results, because edits are keyed by note
 * index and the indices change meaning with the notes.
 */
#include "noteeditor/NoteRedecode.h"

#include "analysis/CtxModel.h"
#include "analysis/LearnedNoteDecoding.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace noteops
{
bool canRedecode (const AnalysisResult& result) noexcept
{
    return ! result.noteProbabilities.empty() && ! result.pitchLine.frames.empty();
}

std::shared_ptr<AnalysisResult> redecoded (const AnalysisResult& result, double s)
{
    if (! canRedecode (result))
        return nullptr;

    std::vector<Note> notes;
    try
    {
        notes = decodeLearned (result.noteProbabilities, result.pitchLine, scaleDecodeConfig (result.decode, s));
    }
    catch (const std::runtime_error&)
    {
        return nullptr;
    }
    if (! result.intended.empty())
        voteIntendedPitch (notes, result.intended, result.pitchLine.hop);

    // The copy keeps the unscaled decoding settings along with the probabilities, so decoding it
    // again scales from the same base instead of adding to this scaling.
    auto copy = std::make_shared<AnalysisResult> (result);
    copy->notes = std::move (notes);
    copy->sensitivity = s;
    copy->sungStarts.clear(); // every new note sits where it was sung
    copy->sungEnds.clear();
    copy->edited = true;
    return copy;
}

EditMap carriedEdits (const AnalysisResult& before, const AnalysisResult& after, const EditMap& edits)
{
    EditMap carried;
    if (edits.empty())
        return carried;

    // The old notes by start, with the latest end up to each, so that the
    // walk back from a new note's end stops where nothing earlier reaches it.
    const auto& old = before.notes;
    std::vector<size_t> order (old.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::stable_sort (order.begin(), order.end(), [&old] (size_t a, size_t b) { return old[a].start < old[b].start; });
    std::vector<double> reach (order.size());
    double latest = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < order.size(); ++k)
        reach[k] = latest = std::max (latest, old[order[k]].start + old[order[k]].duration);

    for (size_t i = 0; i < after.notes.size(); ++i)
    {
        const auto& n = after.notes[i];
        const double start = n.start, end = n.start + n.duration;
        // Old notes from position k on start at or after the new note's end and cannot overlap it.
        auto k = (size_t) (std::lower_bound (order.begin(), order.end(), end,
                                             [&old] (size_t o, double t) { return old[o].start < t; })
                           - order.begin());
        double bestOverlap = 0.0;
        size_t best = old.size();
        while (k > 0 && reach[k - 1] > start)
        {
            --k;
            const auto& o = old[order[k]];
            const double overlap = std::min (end, o.start + o.duration) - std::max (start, o.start);
            if (overlap > 0.0 && (overlap > bestOverlap || (juce::exactlyEqual (overlap, bestOverlap) && order[k] < best)))
            {
                bestOverlap = overlap;
                best = order[k];
            }
        }
        // A new note 1.0 to 2.0 over old notes 0.5 to 1.4 and 1.4 to 2.2 overlaps them by 0.4 and
        // 0.6, so the second wins with more than 0.5. An even 0.5 each carries nothing. An old
        // note cut into two new ones gives its edit to both.
        if (best == old.size() || ! (bestOverlap > 0.5 * n.duration))
            continue;
        // When the best old note has no edit, the new note gets none; the next best is not tried.
        if (const auto edit = edits.find ((int) best); edit != edits.end())
            carried.emplace_hint (carried.end(), (int) i, edit->second);
    }
    return carried;
}
} // namespace noteops
