/*
 * Compares and copies the note part of analysis results, and finds selected notes again in another
 * list. Equality is exact here, but a selection is carried by start and duration within a small
 * tolerance, so a note whose pitch or velocity changed stays selected. The functions keep no state
 * and leave their arguments unchanged.
 */
#include "core/NoteSet.h"

#include <algorithm>
#include <cmath>

bool sameNotes (const std::vector<Note>& a, const std::vector<Note>& b) noexcept
{
    // This form of std::equal also compares the lengths, so a list that is only the beginning of
    // the other is unequal.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const Note& x, const Note& y) {
        return juce::exactlyEqual (x.start, y.start) && juce::exactlyEqual (x.duration, y.duration) && x.midiNote == y.midiNote
               && x.velocity == y.velocity && juce::exactlyEqual (x.pitch, y.pitch) && x.onsetKind == y.onsetKind;
    });
}

bool sameNoteSet (const AnalysisResult& a, const AnalysisResult& b) noexcept
{
    // The edited mark is not compared, although withNoteSetOf copies it.
    return a.id == b.id && juce::exactlyEqual (a.sensitivity, b.sensitivity) && a.sungStarts == b.sungStarts
           && a.sungEnds == b.sungEnds && sameNotes (a.notes, b.notes);
}

std::shared_ptr<AnalysisResult> withNoteSetOf (const AnalysisResult& base, const AnalysisResult& from)
{
    // The id stays that of base, so sameNoteSet (made, from) can hold only when both ids agree.
    auto made = std::make_shared<AnalysisResult> (base);
    made->notes = from.notes;
    made->sungStarts = from.sungStarts;
    made->sungEnds = from.sungEnds;
    made->sensitivity = from.sensitivity;
    made->edited = from.edited;
    return made;
}

namespace
{
constexpr double sameTime = 0.0001;

bool sameSpan (const Note& a, const Note& b) noexcept
{
    return std::abs (a.start - b.start) < sameTime && std::abs (a.duration - b.duration) < sameTime;
}

/** Whether each start is at most the next (false with a start that is not a number). */
bool inStartOrder (const std::vector<Note>& notes) noexcept
{
    // The negated <= makes a NaN fail in a longer list; the last line catches a list of one.
    for (size_t i = 1; i < notes.size(); ++i)
        if (! (notes[i - 1].start <= notes[i].start))
            return false;
    return notes.empty() || ! std::isnan (notes.front().start);
}
} // namespace

std::vector<int> carriedSelection (const std::vector<Note>& from, const std::vector<Note>& to, const std::vector<int>& selection)
{
    std::vector<int> carried;
    carried.reserve (selection.size());
    if (! inStartOrder (from) || ! inStartOrder (to))
    {
        for (const int i : selection)
        {
            if (i < 0 || i >= (int) from.size())
                continue;
            for (size_t j = 0; j < to.size(); ++j)
                if (sameSpan (to[j], from[(size_t) i]))
                {
                    carried.push_back ((int) j);
                    break;
                }
        }
        return carried;
    }

    // Every match of a note starts within the window about its start, and
    // in start order the window's notes lie together: the first of them that
    // matches is the one a search from the front finds.
    const double window = 2.0 * sameTime;
    size_t cursor = 0;
    for (const int i : selection)
    {
        if (i < 0 || i >= (int) from.size())
            continue;
        const auto& old = from[(size_t) i];
        const double low = old.start - window;
        // The cursor must rest on the first start not below low. When the selection steps back in
        // time it is too far on and the binary search resets it; otherwise the walk below moves it
        // forward.
        if (cursor > 0 && ! (to[cursor - 1].start < low))
            cursor = (size_t) (std::lower_bound (to.begin(), to.end(), low, [] (const Note& n, double t) { return n.start < t; })
                               - to.begin());
        while (cursor < to.size() && to[cursor].start < low)
            ++cursor;
        // For a note at 1.0 s the scan covers 0.9998 to 1.0002, while sameSpan needs less than
        // 0.0001, so rounding at the window's edge hides no match. The cursor stays put, so two
        // selected notes may give the same index.
        for (size_t j = cursor; j < to.size() && to[j].start < old.start + window; ++j)
            if (sameSpan (to[j], old))
            {
                carried.push_back ((int) j);
                break;
            }
    }
    return carried;
}
