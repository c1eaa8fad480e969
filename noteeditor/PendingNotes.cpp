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
    const auto* render = latestRender.get();
    if (analysis == nullptr || (edits.empty() && (render == nullptr || render->edits.empty())))
        return {};

    const size_t count = analysis->notes.size();
    std::vector<uint8_t> waiting (count, 0);
    bool any = false;
    const auto flag = [&] (int note) {
        if (note >= 0 && (size_t) note < count)
        {
            waiting[(size_t) note] = 1;
            any = true;
        }
    };
    const auto result = [&] { return any ? std::move (waiting) : std::vector<uint8_t>(); };

    // Without a render, or with one of another take, every edit waits.
    const bool namesNone = render != nullptr && sameOwner (render->madeFrom, std::weak_ptr<const AnalysisResult>());
    if (render == nullptr || (! namesNone && ! render->isMadeFrom (analysis)))
    {
        for (const auto& entry : edits)
            flag (entry.first);
        return result();
    }

    // A render of no take at all (the engine's first, empty one) tells nothing.
    if (namesNone && render->take == nullptr)
        return {};

    if (render->pending.empty() && render->edits == edits)
        return {};

    // The edits that differ: the two sorted maps side by side.
    auto now = edits.begin(), then = render->edits.begin();
    while (now != edits.end() || then != render->edits.end())
    {
        if (then == render->edits.end() || (now != edits.end() && now->first < then->first))
            flag ((now++)->first);
        else if (now == edits.end() || then->first < now->first)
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
        auto edit = edits.lower_bound (0);
        for (size_t i = 0; i < count; ++i)
        {
            while (edit != edits.end() && edit->first < (int) i)
                ++edit;
            const bool edited = edit != edits.end() && edit->first == (int) i;
            const auto& note = analysis->notes[i];
            const double start = note.start * rate, end = (note.start + note.duration) * rate;
            if (! (end > start))
                continue;
            auto range = std::partition_point (pending.begin(), pending.end(),
                                               [start] (const auto& r) { return (double) r.second <= start; });
            for (; range != pending.end() && (double) range->first < end; ++range)
            {
                const double overlap = std::min ((double) range->second, end) - std::max ((double) range->first, start);
                if (overlap > 0.0 && (edited || overlap >= 0.5 * (end - start)))
                {
                    flag ((int) i);
                    break;
                }
            }
        }
    }
    return result();
}
