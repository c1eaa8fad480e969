/*
 * Turns a take's notes into a flat list of entries, retimes them along a warp, and builds notes,
 * syllables, edits and selection again from the entries that are left. entriesFrom gathers what is
 * stored per note index into one entry, so sorting or dropping entries cannot part a note from its
 * edit; apply then numbers everything by the final order. applyWarp reads the sung times and
 * writes only the sounding ones.
 */
#include "noteeditor/NoteOps.h"

#include "core/NoteSet.h"

#include <algorithm>
#include <cmath>

namespace noteops
{
namespace
{
constexpr double shortestWarped = 0.03; // a warped note shorter than this stays where it is
constexpr double movedBy = 1e-4;
constexpr double sameSungPlace = 1e-6; // a note within this of where it was sung sits there
} // namespace

// With step 0.5 and warp 1.0, 1.6, 2.0, t = 0.75 gives x = 1.5 and so 1.6 + 0.5 x 0.4 = 1.8; t =
// 1.2 is past the last value and gives 1.2 - 1.0 + 2.0 = 2.2. The test against last keeps i + 1
// inside the list.
double warpedTime (const std::vector<double>& warp, double step, double t) noexcept
{
    const double x = t / step;
    if (x <= 0.0)
        return t + warp.front();
    const auto last = warp.size() - 1;
    if (x < (double) last)
    {
        const auto i = (size_t) x;
        return warp[i] + (x - (double) i) * (warp[i + 1] - warp[i]);
    }
    return t - (double) last * step + warp.back();
}

void dropShort (std::vector<Entry>& entries)
{
    std::erase_if (entries, [] (const Entry& e) { return e.note.duration < shortestDuration; });
}

bool applyWarp (std::vector<Entry>& entries, double offset, const std::vector<double>& warp, double step,
                double strength)
{
    if (warp.empty() || entries.empty() || ! (step > 0.0))
        return false;

    bool moved = false;
    for (auto& entry : entries)
    {
        const double s = entry.sungStart, e = entry.sungEnd;
        // A start sung at 2.0 and warped to 12.5 with offset 10.0 belongs at 2.5 in take time;
        // strength 0.5 puts it at 2.0 + 0.5 x (2.5 - 2.0) = 2.25.
        const double start = s + strength * (warpedTime (warp, step, s) - offset - s);
        const double end = e + strength * (warpedTime (warp, step, e) - offset - e);
        const double duration = end - start;
        // A note that would get too short (or a time that is not a number) stays.
        if (! (duration >= shortestWarped) || ! std::isfinite (start) || ! std::isfinite (duration))
            continue;
        if (std::abs (start - entry.note.start) > movedBy || std::abs (duration - entry.note.duration) > movedBy)
            moved = true;
        entry.note.start = start;
        entry.note.duration = duration;
    }
    if (! moved)
        return false;

    std::stable_sort (entries.begin(), entries.end(),
                      [] (const Entry& a, const Entry& b) { return a.note.start < b.note.start; });
    // With starts in order, ending each note by its next neighbour's start clears it of later ones
    // too. A note at 1.0 lasting 0.5 before one at 1.3 is cut to 0.3; of two equal starts the
    // first shrinks to nothing and dropShort removes it.
    for (size_t i = 1; i < entries.size(); ++i)
    {
        auto& previous = entries[i - 1].note;
        const double overlap = previous.start + previous.duration - entries[i].note.start;
        if (overlap > 0.0)
            previous.duration = std::max (previous.duration - overlap, 0.0);
    }
    dropShort (entries);
    return true;
}
std::vector<Entry> entriesFrom (const AnalysisResult& result, const Syllables* syllables, const EditMap& edits,
                                const std::vector<int>& selection)
{
    const auto n = result.notes.size();
    const bool words = syllables != nullptr && syllables->syllables.size() == n;
    std::vector<Entry> entries (n);
    // Negative keys are skipped here. After that the keys and i both rise, so one comparison per
    // note finds its edit, and keys past the last note are ignored.
    auto edit = edits.lower_bound (0); // the edits walked with the notes, in note order
    for (size_t i = 0; i < n; ++i)
    {
        auto& e = entries[i];
        e.note = result.notes[i];
        e.sungStart = result.sungStart (i);
        e.sungEnd = result.sungEnd (i);
        if (edit != edits.end() && edit->first == (int) i)
        {
            e.edit = edit->second;
            e.hasEdit = true;
            ++edit;
        }
        if (words)
        {
            e.syllable = syllables->syllables[i];
            e.fromWords = i < syllables->fromWords.size() && syllables->fromWords[i];
        }
    }
    for (const int i : selection)
        if (i >= 0 && (size_t) i < n)
            entries[(size_t) i].marked = true;
    return entries;
}

Applied apply (std::vector<Entry> entries, const AnalysisResult& result, const Syllables* syllables)
{
    const auto byStart = [] (const Entry& a, const Entry& b) { return a.note.start < b.note.start; };
    if (! std::is_sorted (entries.begin(), entries.end(), byStart))
        std::stable_sort (entries.begin(), entries.end(), byStart);

    Applied out;
    auto r = std::make_shared<AnalysisResult> (result);
    r->notes.clear();
    r->sungStarts.clear();
    r->sungEnds.clear();
    r->notes.reserve (entries.size());
    r->sungStarts.reserve (entries.size());
    r->sungEnds.reserve (entries.size());

    std::shared_ptr<Syllables> words;
    if (syllables != nullptr && syllables->syllables.size() == result.notes.size())
    {
        words = std::make_shared<Syllables> (*syllables);
        // The new syllables refer to the new result, whose notes the loop below fills in step with
        // them.
        words->result = r;
        words->syllables.clear();
        words->fromWords.clear();
    }

    bool moved = false;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto& e = entries[i];
        r->notes.push_back (e.note);
        r->sungStarts.push_back (e.sungStart);
        r->sungEnds.push_back (e.sungEnd);
        moved = moved || std::abs (e.sungStart - e.note.start) > sameSungPlace
                || std::abs (e.sungEnd - (e.note.start + e.note.duration)) > sameSungPlace;
        // The key is the entry's new place: once entry 1 of three is removed, the edit of old note
        // 2 gets key 1. The keys rise with i, so the hint is the end.
        if (e.hasEdit && ! e.edit.isNeutral())
            out.edits.emplace_hint (out.edits.end(), (int) i, std::move (e.edit));
        if (e.marked)
            out.selection.push_back ((int) i);
        if (words != nullptr)
        {
            words->syllables.push_back (std::move (e.syllable));
            words->fromWords.push_back (e.fromWords);
        }
    }
    // The sung times run parallel to the notes, so they are kept for all of them or for none.
    if (! moved)
    {
        r->sungStarts.clear();
        r->sungEnds.clear();
    }
    // A result that was already edited stays so, even when its notes come out unchanged.
    r->edited = result.edited || ! sameNotes (r->notes, result.notes);

    entries.clear();
    out.syllables = std::move (words);
    out.result = std::move (r);
    return out;
}
} // namespace noteops
