// The six note operations on the working list (noteeditor/NoteOps.h) and
// the pitch of an entry read from the sung line. Message thread.

#include "noteeditor/NoteOps.h"

#include <algorithm>
#include <cmath>

namespace noteops
{
namespace
{
constexpr double frameSeconds = 0.01;
constexpr double shortestSpan = 0.03;  // an added or set span shorter than this is refused
constexpr double splitMargin = 0.03;   // a split this close to an end is refused
constexpr double smallestShift = 1e-4; // a shift below this is refused
constexpr double frameTolerance = 1e-9; // frame times are multiples of 0.01 only up to rounding

double endOf (const Entry& e) noexcept { return e.note.start + e.note.duration; }

void sortByStart (std::vector<Entry>& entries)
{
    // Stable, so entries with equal starts keep their order.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const Entry& a, const Entry& b) { return a.note.start < b.note.start; });
}

/** Seconds of sung audio per second of the note as it sounds now. */
double sungRatio (const Entry& e) noexcept
{
    // A note lasting 2 s made from 1 s of audio gives 0.5. An empty note gives 1, which avoids
    // dividing by zero.
    return e.note.duration > 0.0 ? (e.sungEnd - e.sungStart) / e.note.duration : 1.0;
}

bool overlaps (const Entry& e, double from, double to) noexcept
{
    // Spans that only touch do not overlap, so neighbours sharing a boundary are left alone.
    return ! (from >= endOf (e)) && ! (to <= e.note.start);
}
} // namespace

// Takes the median of the positive frames within the note's present span, so callers set start and
// duration first. The fallback is used when no frame there is positive.
void Entry::pitchFromLine (const std::vector<double>& line, double fallback)
{
    const double end = note.start + note.duration;
    std::vector<double> sung;
    // The tolerance keeps a frame on the start: 0.07 / 0.01 comes out just above 7 and would
    // otherwise round up to 8. The end is exclusive, so touching notes share no frame.
    for (auto i = (size_t) std::max (0.0, std::ceil (note.start / frameSeconds - frameTolerance));
         i < line.size() && (double) i * frameSeconds < end - frameTolerance; ++i)
        if (line[i] > 0.0)
            sung.push_back (12.0 * std::log2 (line[i] / 440.0) + 69.0);

    double pitch = fallback;
    if (! sung.empty())
    {
        // With an even count this is the upper middle value: 60, 61, 62, 64 gives 62.
        const auto middle = sung.begin() + (std::ptrdiff_t) (sung.size() / 2);
        std::nth_element (sung.begin(), middle, sung.end());
        pitch = *middle;
    }
    if (std::isnan (pitch))
        pitch = fallback;
    note.pitch = pitch;
    note.midiNote = (int32_t) std::lround (pitch);
}

Op add (double t0, double t1, double pitch)
{
    return [t0, t1, pitch] (std::vector<Entry>& entries, const SungLine& line) {
        const double s = std::max (t0, 0.0);
        // Written as a negation so that NaN times are refused too. A span from -0.5 to 0.02 is cut
        // to start at 0 and is then too short.
        if (! (t1 - s >= shortestSpan))
            return false;

        // The new entry is found again by its mark after sorting, so no other may keep one.
        for (auto& e : entries)
            e.marked = false;

        Entry added;
        added.note.velocity = 100;
        added.note.start = s;
        added.note.duration = t1 - s;
        added.pitchFromLine (line, pitch);
        added.sungStart = s;
        added.sungEnd = t1;
        added.marked = true;
        entries.push_back (std::move (added));
        sortByStart (entries);

        // The new entry is the only marked one.
        const auto isNew = [] (const Entry& e) { return e.marked; };
        auto& made = *std::find_if (entries.begin(), entries.end(), isNew);

        // Drawn inside a note, it is sung where that note's audio is.
        for (const auto& j : entries)
        {
            if (&j == &made || ! (j.note.duration > 0.0) || ! (j.note.start <= s && t1 <= endOf (j)))
                continue;
            // Maps the drawn times into the enclosing note's audio. If that note starts at 1.0,
            // lasts 2 s and is sung from 5.0 to 6.0, a span of 1.5 to 2.0 gets 5.25 to 5.5.
            const double r = sungRatio (j);
            made.sungStart = (s - j.note.start) * r + j.sungStart;
            made.sungEnd = (t1 - j.note.start) * r + j.sungStart;
            break;
        }

        // The notes under it give way.
        std::vector<Entry> rightParts;
        for (auto& i : entries)
        {
            if (&i == &made || ! overlaps (i, s, t1))
                continue;
            // Read before any change, since the branches below overwrite the fields these come
            // from.
            const double start = i.note.start, end = endOf (i), r = sungRatio (i);
            if (s > start && t1 < end)
            {
                // Cut in the middle: a note from 1 to 4 with 2 to 3 drawn over it becomes 1 to 2
                // and 3 to 4. The right part is copied before the left one is shortened.
                Entry right = i;
                right.note.start = t1;
                right.note.duration = end - t1;
                right.sungStart = (t1 - start) * r + i.sungStart;
                right.marked = false;
                // The syllable's text stays on the left part alone.
                right.syllable = i.syllable.isNotEmpty() ? juce::String ("-") : juce::String();
                if (right.hasEdit)
                    right.edit.fadeInMs = 0.0;
                right.pitchFromLine (line, i.note.pitch);
                // Held back until the loop ends, because growing the list here would invalidate
                // the iteration and the reference to the new entry.
                rightParts.push_back (std::move (right));

                if (i.hasEdit)
                    i.edit.fadeOutMs = 0.0;
                i.sungEnd = (s - start) * r + i.sungStart;
                i.note.duration = s - start;
                i.pitchFromLine (line, i.note.pitch);
            }
            else if (s > start)
            {
                // The audio end moves back by the cut time scaled by the ratio, so what remains
                // keeps its speed. Cutting 0.5 s at ratio 0.5 takes off 0.25 s of audio. The pitch
                // is not read again for a note trimmed at one end.
                i.sungEnd = i.sungEnd - (end - s) * r;
                i.note.duration = s - start;
            }
            else if (t1 < end)
            {
                i.sungStart = (t1 - start) * r + i.sungStart;
                i.note.start = t1;
                i.note.duration = end - t1;
            }
            else
            {
                // Only emptied, as erasing here would upset the loop; dropShort is called after
                // it.
                i.note.duration = 0.0;
            }
        }
        for (auto& right : rightParts)
            entries.push_back (std::move (right));

        // The right parts were appended at the end, so the list needs sorting again.
        sortByStart (entries);
        dropShort (entries);
        return true;
    };
}

Op shift (double dt)
{
    return [dt] (std::vector<Entry>& entries, const SungLine&) {
        if (! (std::abs (dt) >= smallestShift) || entries.empty())
            return false;

        bool any = false;
        for (auto& e : entries)
            if (e.marked)
            {
                // The sung span stays, so the same audio moves to the new time. All marked notes
                // move before any trimming, which therefore works with their final places.
                e.note.start += dt;
                any = true;
            }
        if (! any)
            return false;

        for (const auto& q : entries)
        {
            if (! q.marked)
                continue;
            const double qStart = q.note.start, qEnd = endOf (q);
            for (auto& r : entries)
            {
                if (r.marked || ! overlaps (r, qStart, qEnd))
                    continue;
                const double rStart = r.note.start, rEnd = endOf (r);
                // An unmarked note that starts earlier keeps only its part before the moved one,
                // even if it also reached past it: 1 to 4 under 2 to 3 becomes 1 to 2.
                if (qStart > rStart)
                {
                    r.note.duration = qStart - rStart;
                }
                else if (qEnd < rEnd)
                {
                    r.note.start = qEnd;
                    r.note.duration = rEnd - qEnd;
                }
                // else r lies wholly under q and stays there.
            }
        }
        dropShort (entries);
        return true;
    };
}

Op setRange (int index, double t0, double t1)
{
    return [index, t0, t1] (std::vector<Entry>& entries, const SungLine&) {
        if (index < 0 || (size_t) index >= entries.size())
            return false;
        const double a = std::max (t0, 0.0);
        if (! (t1 - a >= shortestSpan))
            return false;

        auto& set = entries[(size_t) index];
        set.note.start = a;
        // The sung span is unchanged, so a new length stretches or squeezes the audio: 1 s of it
        // set to 2 s gives a ratio of 0.5.
        set.note.duration = t1 - a;
        for (auto& e : entries)
        {
            if (&e == &set || ! overlaps (e, a, t1))
                continue;
            const double start = e.note.start, end = endOf (e);
            // Tested first, so a note reaching past both ends keeps its left part only.
            if (start < a)
            {
                e.note.duration = a - start;
            }
            else if (end > t1)
            {
                e.note.start = t1;
                e.note.duration = end - t1;
            }
            else
            {
                e.note.duration = 0.0;
            }
        }
        dropShort (entries);
        return true;
    };
}

Op removeMarked()
{
    return [] (std::vector<Entry>& entries, const SungLine&) {
        // Reports a change only if at least one entry was marked.
        return std::erase_if (entries, [] (const Entry& e) { return e.marked; }) > 0;
    };
}

Op joinMarked()
{
    return [] (std::vector<Entry>& entries, const SungLine& line) {
        if (entries.size() < 2)
            return false;
        bool joined = false;
        size_t i = 0;
        // After a join the index stays, so the merged entry, still marked, meets its next
        // neighbour: three marked in a row become one. An unmarked entry between two marked ones
        // keeps them apart.
        while (i + 1 < entries.size())
        {
            auto& first = entries[i];
            const auto& next = entries[i + 1];
            if (! (first.marked && next.marked))
            {
                ++i;
                continue;
            }
            // The later end is taken because the next note may end inside the first. A gap between
            // them becomes part of the joined note.
            first.note.duration = std::max (endOf (first), endOf (next)) - first.note.start;
            first.sungEnd = std::max (first.sungEnd, next.sungEnd);
            first.note.velocity = std::max (first.note.velocity, next.note.velocity);
            first.pitchFromLine (line, first.note.pitch);
            // Erased last, since next refers to this element.
            entries.erase (entries.begin() + (std::ptrdiff_t) i + 1);
            joined = true;
        }
        return joined;
    };
}

Op split (int index, double t)
{
    return [index, t] (std::vector<Entry>& entries, const SungLine& line) {
        if (index < 0 || (size_t) index >= entries.size())
            return false;
        auto& first = entries[(size_t) index];
        const double start = first.note.start, end = endOf (first);
        // Both parts must be longer than 0.03 s. A note from 1.0 to 1.05 cannot be split, as the
        // cut would have to lie after 1.03 and before 1.02.
        if (! (t > start + splitMargin && t < end - splitMargin))
            return false;

        // The audio is cut in the same proportion as the note: for 1 to 3 sung from 5 to 6, a cut
        // at 2.5 gives 5.75.
        const double h = (first.sungEnd - first.sungStart) * (t - start) / first.note.duration + first.sungStart;
        Entry second = first;
        second.note.start = t;
        second.note.duration = end - t;
        second.sungStart = h;
        second.pitchFromLine (line, first.note.pitch);
        second.syllable = first.syllable.isNotEmpty() ? juce::String ("-") : juce::String();
        // The two parts join without a fade at the cut, as a note drawn into another does.
        if (second.hasEdit)
        {
            second.edit.fadeInMs = 0.0;
            first.edit.fadeOutMs = 0.0;
        }

        // Shortened only now, because the cut point and the second part are worked out from the
        // full length.
        first.note.duration = t - start;
        first.sungEnd = h;
        first.pitchFromLine (line, first.note.pitch);

        // Comes last, as inserting invalidates the reference to the first part. Placing the second
        // right after it keeps the two in time order.
        entries.insert (entries.begin() + (std::ptrdiff_t) index + 1, std::move (second));
        return true;
    };
}
} // namespace noteops
