// The scale of the shown track and the steps of its harmony voices: choosing
// the scale (the edits that corrected toward the old one follow it), the step
// a voice sings on one note, setting or taking out that one note, changing a
// voice as a whole, and the spans of the selected notes a voice can be
// limited to. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "editor/HarmonyCommands.h"
#include "processor/VelmoraVocalProcessor.h"
#include "retune/NoteTimes.h"

#include <algorithm>

namespace
{
/** Note keys (noteStartMs) match within this many milliseconds. */
constexpr int64_t keyToleranceMs = 2;

} // namespace

// Stores the new code and takes along the edits that pulled toward the old one. Going from code 3
// to 7, an edit with correction 0.5 and scale 3 gets scale 7, while one with scale 5 keeps its
// own. applyEdits runs only when an edit moved.
void VelmoraVocalEditor::setScale (int code)
{
    auto& track = *shown;
    const int old = track.userKey.exchange (code);
    auto edits = noteView.edits;
    bool moved = false;
    for (auto& [note, edit] : edits)
    {
        if ((edit.correction > 0.0 || edit.hardTune) && edit.scale == old)
        {
            edit.scale = code;
            moved = true;
        }
    }
    if (moved)
        applyEdits (edits, true);
    refreshWords();
}

// The step comes from the voice's singsNote, with the voice's own interval as the fallback. 2 is
// the answer when there is no analysis or when note or voice is out of range.
int VelmoraVocalEditor::harmonyStep (int voice, int note) const
{
    const auto result = shown->retuner->analysis();
    if (result == nullptr || note < 0 || note >= (int) result->notes.size())
        return 2;
    HarmonyVoice v;
    {
        const std::lock_guard<std::mutex> lock (shown->stateLock); // the host's thread may replace the list
        if (voice < 0 || voice >= (int) shown->harmonies.size())
            return 2;
        // Copied under the lock so that singsNote can run after it is released.
        v = shown->harmonies[(size_t) voice];
    }
    // singsNote may change step, so it starts at the voice's interval; when the voice does not
    // sing the note, whatever is in step is ignored.
    int32_t step = v.interval;
    return v.singsNote (*result, note, step) ? step : v.interval;
}

void VelmoraVocalEditor::setHarmonyStep (int voice, int note, std::optional<int> step, bool remove)
{
    const auto result = shown->retuner->analysis();
    if (result == nullptr || note < 0 || note >= (int) result->notes.size())
        return;
    // Overrides and removals are keyed by the note's start in milliseconds, not by its index.
    const int64_t key = noteStartMs (*result, note);
    changeHarmonyVoice (
        voice,
        [key, step, remove] (HarmonyVoice& v) {
            // An override near the key goes first, whatever follows, so a new step replaces it
            // instead of standing beside it. For key 1000 the search starts at 998 and accepts a
            // key up to 1002.
            auto& overrides = v.intervalOverrides;
            if (const auto own = overrides.lower_bound (key - keyToleranceMs);
                own != overrides.end() && own->first <= key + keyToleranceMs)
                overrides.erase (own);
            if (remove)
            {
                const auto gone = v.removed.lower_bound (key - keyToleranceMs);
                if (gone == v.removed.end() || *gone > key + keyToleranceMs)
                    v.removed.insert (key);
            }
            else if (step.has_value() && *step != v.interval)
            {
                // A step equal to the voice's interval is not stored, so the note keeps following
                // the voice: with interval 2, step 4 is stored and step 2 leaves no override. An
                // empty step likewise only clears the old one.
                overrides[key] = *step;
            }
        },
        true);
}

void VelmoraVocalEditor::changeHarmonyVoice (int index, const std::function<void (HarmonyVoice&)>& change, bool record)
{
    auto& track = *shown;
    // An index out of range ends here, with no history entry and no refresh.
    if (! changeVoiceOf (track, index, change))
        return;
    if (record)
        pushHistory ({ track.retuner->analysis(), track.analysis.syllables(), noteView.edits, noteView.selection });
    refreshHarmonies();
}

std::vector<std::pair<double, double>> VelmoraVocalEditor::selectedSpans() const
{
    std::vector<std::pair<double, double>> spans;
    const auto result = shown->retuner->analysis();
    if (result == nullptr)
        return spans;
    const auto& notes = result->notes;
    // Sung times are used only when there is one start for each note; otherwise all spans come
    // from the notes' written start and duration.
    const bool sung = result->sungStarts.size() == notes.size();
    for (const int i : noteView.selection)
    {
        if (i < 0 || i >= (int) notes.size())
            continue;
        const auto& n = notes[(size_t) i];
        spans.emplace_back (sung ? result->sungStart ((size_t) i) : n.start,
                            sung ? result->sungEnd ((size_t) i) : n.start + n.duration);
    }
    std::sort (spans.begin(), spans.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& span : spans)
    {
        // Comparing with the last span alone is enough because the spans are sorted. Spans 1.0 to
        // 1.5 and 1.7 to 2.0 join, as 1.7 is within 1.5 + 0.3; one starting at 2.5 stands apart.
        // The max keeps the longer end when a span lies inside the one before.
        if (! merged.empty() && span.first <= merged.back().second + 0.3)
            merged.back().second = std::max (merged.back().second, span.second);
        else
            merged.push_back (span);
    }
    return merged;
}

bool changeVoiceOf (VelmoraVocalProcessor& track, int index, const std::function<void (HarmonyVoice&)>& change)
{
    {
        const std::lock_guard<std::mutex> lock (track.stateLock);
        if (index < 0 || index >= (int) track.harmonies.size())
            return false;
        // change runs with stateLock held, so it must not lock it again: a std::mutex is not
        // recursive.
        change (track.harmonies[(size_t) index]);
    }
    ++track.editGeneration;
    return true;
}
