#include "noteeditor/NoteView.h"

#include "retune/Retuned.h"

#include <algorithm>
#include <cmath>

// The notes the newest render does not play as edited yet: their edit
// differs from the one the render was made with, or a stretch of them is
// still being rendered. The editor counts them every tick and the roll
// stripes them, so this stays well under a millisecond on a long take.

std::vector<uint8_t> NoteView::editedNoteFlags() const
{
    return editedNoteFlags (0, analysis != nullptr ? analysis->notes.size() : 0);
}

std::vector<uint8_t> NoteView::editedNoteFlags (size_t firstNote, size_t endNote) const
{
    const auto* render = latestRender.get();
    if (analysis == nullptr || (edits.empty() && (render == nullptr || render->edits.empty())))
        return {};

    const size_t count = analysis->notes.size();
    const size_t first = firstNote, end = std::min (endNote, count);
    if (first >= end)
        return {};
    const bool whole = first == 0 && end == count;
    std::vector<uint8_t> waiting (count, 0);
    bool any = false;
    const auto flag = [&] (int note) {
        if (note >= (int) first && (size_t) note < end)
        {
            waiting[(size_t) note] = 1;
            any = true;
        }
    };
    const auto result = [&] { return any ? std::move (waiting) : std::vector<uint8_t>(); };

    // Without a render, or with one of another take, every edit waits.
    const bool namesNone = render != nullptr && sameOwner (render->madeFrom, std::weak_ptr<const AnalysisResult>());
    const auto from = edits.lower_bound ((int) first), to = edits.lower_bound ((int) end);
    if (render == nullptr || (! namesNone && ! render->isMadeFrom (analysis)))
    {
        for (auto entry = from; entry != to; ++entry)
            flag (entry->first);
        return result();
    }

    // A render of no take at all (the engine's first, empty one) tells nothing.
    if (namesNone && render->take == nullptr)
        return {};

    if (whole && render->pending.empty() && render->edits == edits)
        return {};

    // The edits that differ: the two sorted maps side by side.
    auto now = from, then = render->edits.lower_bound ((int) first);
    const auto thenEnd = render->edits.lower_bound ((int) end);
    while (now != to || then != thenEnd)
    {
        if (then == thenEnd || (now != to && now->first < then->first))
            flag ((now++)->first);
        else if (now == to || then->first < now->first)
            flag ((then++)->first);
        else
        {
            if (! (now->second == then->second))
                flag (now->first);
            ++now;
            ++then;
        }
    }

    // The notes the render still has stretches of to make.
    const double rate = render->sampleRate;
    const auto& pending = render->pending;
    if (rate > 0.0 && ! pending.empty())
    {
        auto edit = edits.lower_bound ((int) first);
        for (size_t i = first; i < end; ++i)
        {
            while (edit != edits.end() && edit->first < (int) i)
                ++edit;
            const bool edited = edit != edits.end() && edit->first == (int) i;
            const auto& note = analysis->notes[i];
            const double start = note.start * rate, finish = (note.start + note.duration) * rate;
            if (! (finish > start))
                continue;
            auto range = std::partition_point (pending.begin(), pending.end(),
                                               [start] (const auto& r) { return (double) r.second <= start; });
            for (; range != pending.end() && (double) range->first < finish; ++range)
            {
                const double overlap = std::min ((double) range->second, finish) - std::max ((double) range->first, start);
                if (overlap > 0.0 && (edited || overlap >= 0.5 * (finish - start)))
                {
                    flag ((int) i);
                    break;
                }
            }
        }
    }
    return result();
}
