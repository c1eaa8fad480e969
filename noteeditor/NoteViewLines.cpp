#include "noteeditor/NoteView.h"

#include "retune/NotePlan.h"
#include "retune/PitchFrames.h"
#include "retune/Retuned.h"
#include "retune/TargetPitchCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

// The lines the view draws from the take and the edit map: each note's
// edited pitch, the retuned pitch line and the level line. They are made
// with the render's own plan records and curve (NotePlanner,
// targetPitchCurveFrames), so the roll shows what the render sings. The
// lines keep the plan of the map they show and follow a change of the map
// by its changed notes: only the frames those reach are made again, at once
// for a few notes, when read for many (a move of every note).

namespace
{
constexpr double frameSeconds = 0.01;
constexpr char sibilantKind = 1;

bool selected (const std::vector<int>& selection, int note)
{
    return std::binary_search (selection.begin(), selection.end(), note);
}

constexpr size_t fewChanges = 32; // changed notes whose frames are made at once

float midiOf (double hz) { return hz > 0.0 && std::isfinite (hz) ? (float) (12.0 * std::log2 (hz / 440.0) + 69.0) : 0.0f; }

/** The ranges without the frames of cut. */
void removeRange (std::vector<FrameRange>& ranges, FrameRange cut)
{
    std::vector<FrameRange> out;
    for (const auto& r : ranges)
    {
        if (r.end <= cut.first || r.first >= cut.end)
        {
            out.push_back (r);
            continue;
        }
        if (r.first < cut.first)
            out.push_back ({ r.first, cut.first });
        if (r.end > cut.end)
            out.push_back ({ cut.end, r.end });
    }
    ranges = std::move (out);
}

/** True when two records (null: none) lay the same level: the level reads
    only their spans, levels, fades and neighbour times. */
bool sameLevel (const NotePlan* a, const NotePlan* b)
{
    const auto level = [] (const NotePlan* r) {
        return r != nullptr && ! (juce::exactlyEqual (r->levelDb, 0.0) && ! (r->fadeInMs > 0.0) && ! (r->fadeOutMs > 0.0));
    };
    if (! level (a) && ! level (b))
        return true;
    return level (a) && level (b) && juce::exactlyEqual (a->start, b->start) && juce::exactlyEqual (a->end, b->end)
        && juce::exactlyEqual (a->levelDb, b->levelDb) && juce::exactlyEqual (a->fadeInMs, b->fadeInMs)
        && juce::exactlyEqual (a->fadeOutMs, b->fadeOutMs) && juce::exactlyEqual (a->nextStart, b->nextStart)
        && juce::exactlyEqual (a->previousEnd, b->previousEnd);
}
} // namespace

double NoteView::editedCents (int i) const
{
    if (analysis == nullptr || i < 0 || i >= (int) analysis->notes.size())
        return 0.0;

    NoteEdit edit;
    if (dragMode == 3 && selected (selection, i))
    {
        // A move previews its offset on the edit the note had at the press.
        if (const auto at = editsAtPress.find (i); at != editsAtPress.end())
            edit = at->second;
        edit.cents += moveCents;
    }
    else if (const auto at = edits.find (i); at != edits.end())
    {
        edit = at->second;
    }
    return edit.correctionCents (analysis->notes[(size_t) i].pitch);
}

double NoteView::editedPitch (int i) const
{
    if (analysis == nullptr || i < 0 || i >= (int) analysis->notes.size())
        return 0.0;
    return analysis->notes[(size_t) i].pitch + editedCents (i) / 100.0;
}

//==============================================================================
void NoteView::setEdits (EditMap newEdits)
{
    if (linesBuilt && newEdits == edits)
        return;

    edits = std::move (newEdits);
    rebuildLines();
    findClashes();
    repaint();
}

void NoteView::commitEdits (EditMap newEdits)
{
    edits = std::move (newEdits);
    rebuildLines();
    repaint();
    if (onEditsChanged)
        onEditsChanged (edits, true);
}

void NoteView::needSungHz()
{
    if (analysis == nullptr || (sungHzFrom.matches (analysis) && ! sungHz.empty()))
        return;

    const double frames = analysis->duration / frameSeconds + 2.0;
    sungHz = pitchFramesOf (*analysis, std::isfinite (frames) && frames > 0.0 ? (int) std::min (frames, 2.0e9) : 0);
    sungHzFrom = analysis;
}

const std::vector<double>* NoteView::renderLevels() const
{
    // The render's levels matter to the plan only through level evening.
    if (latestRender == nullptr || ! latestRender->isMadeFrom (analysis) || latestRender->levels == nullptr)
        return nullptr;
    const bool evened = std::any_of (edits.begin(), edits.end(), [] (const auto& entry) { return ! juce::exactlyEqual (entry.second.levelEven, 0.0); });
    return evened ? latestRender->levels.get() : nullptr;
}

struct NoteView::LineChange
{
    int note = 0;
    bool shown = false;                // the note has a shown edit now
    double noiseBefore[2] { 0.0, 0.0 }; // sibilants and breaths dB of the edit the lines hold
    double noiseNow[2] { 0.0, 0.0 };
};

std::vector<NoteView::LineChange> NoteView::takeShownEdits()
{
    // The shown map: the edits, and while the selected notes are moved,
    // each of them carries the move's offset on its cents at the press.
    std::vector<LineChange> changes;
    const bool moving = dragMode == 3;
    auto e = edits.begin();
    auto l = lineEdits.begin();
    auto press = editsAtPress.begin();
    size_t s = 0;
    NoteEdit moved;
    for (;;)
    {
        const bool inEdits = e != edits.end(), inSelection = moving && s < selection.size(), inLine = l != lineEdits.end();
        if (! inEdits && ! inSelection && ! inLine)
            break;
        int note = std::numeric_limits<int>::max();
        if (inEdits)
            note = e->first;
        if (inSelection)
            note = std::min (note, selection[s]);
        if (inLine)
            note = std::min (note, l->first);

        const NoteEdit* shown = nullptr;
        if (inEdits && e->first == note)
            shown = &(e++)->second;
        if (inSelection && selection[s] == note)
        {
            while (press != editsAtPress.end() && press->first < note)
                ++press;
            moved = shown != nullptr ? *shown : NoteEdit {};
            moved.cents = (press != editsAtPress.end() && press->first == note ? press->second.cents : 0.0) + moveCents;
            shown = &moved;
            ++s;
        }
        const bool held = inLine && l->first == note;
        if (held && shown != nullptr && l->second == *shown)
        {
            ++l;
            continue;
        }

        LineChange change;
        change.note = note;
        change.shown = shown != nullptr;
        if (held)
        {
            change.noiseBefore[0] = l->second.sibilantsDb;
            change.noiseBefore[1] = l->second.breathsDb;
        }
        if (shown != nullptr)
        {
            change.noiseNow[0] = shown->sibilantsDb;
            change.noiseNow[1] = shown->breathsDb;
        }
        changes.push_back (change);

        if (shown == nullptr)
            l = lineEdits.erase (l);
        else if (held)
            (l++)->second = *shown;
        else
            l = std::next (lineEdits.emplace_hint (l, note, *shown));
    }
    return changes;
}

void NoteView::remakePlan()
{
    linePlan.clear();
    linePlanKeys.clear();
    NotePlan record;
    for (const auto& [note, edit] : lineEdits)
        if (linePlanner->recordOf (note, edit, record))
        {
            linePlan.push_back (std::move (record));
            linePlanKeys.push_back (note);
        }
}

void NoteView::makeRetunedFrames (FrameRange range)
{
    std::vector<double> targetHz, vibratoKeep, formantShift, gainDb;
    std::vector<char> changed;
    targetPitchCurveFrames (sungHz, linePlan, range, targetHz, changed, vibratoKeep, formantShift, gainDb);
    for (size_t i = 0; i < targetHz.size(); ++i)
        retunedLine[(size_t) range.first + i] = midiOf (targetHz[i]);
    removeRange (staleFrames, range);
}

const std::vector<float>& NoteView::retunedLineFor (int64_t firstFrame, int64_t endFrame)
{
    const auto n = (int64_t) retunedLine.size();
    const FrameRange wanted { std::clamp<int64_t> (firstFrame, 0, n), std::clamp<int64_t> (endFrame, std::clamp<int64_t> (firstFrame, 0, n), n) };
    if (wanted.empty() || staleFrames.empty())
        return retunedLine;
    std::vector<FrameRange> pieces;
    for (const auto& stale : staleFrames)
        if (const FrameRange piece { std::max (stale.first, wanted.first), std::min (stale.end, wanted.end) }; ! piece.empty())
            pieces.push_back (piece);
    for (const auto& piece : pieces)
        makeRetunedFrames (piece);
    return retunedLine;
}

void NoteView::makeLevelFrames (FrameRange range, bool curve)
{
    const auto n = (int64_t) sungHz.size();
    range = { std::clamp<int64_t> (range.first, 0, n), std::clamp<int64_t> (range.end, std::clamp<int64_t> (range.first, 0, n), n) };
    if (range.empty())
        return;
    if (levelBase.size() != (size_t) n)
        levelBase.assign ((size_t) n, 0.0f);
    if (curve)
    {
        std::vector<double> gainDb;
        targetLevelCurveFrames (sungHz, linePlan, range, gainDb);
        std::copy (gainDb.begin(), gainDb.end(), levelBase.begin() + range.first);
    }
    std::vector<float> line (levelBase.begin() + range.first, levelBase.begin() + range.end);

    // The sibilants and breaths the render found take their notes' levels.
    if (spansFrom != nullptr)
        for (const auto& span : spansFrom->segments)
        {
            const auto from = std::clamp<int64_t> (span.firstFrame, range.first, range.end);
            const auto to = std::clamp<int64_t> (span.endFrame, from, range.end);
            if (from >= to)
                continue;
            const auto edit = lineEdits.find (span.note);
            if (edit == lineEdits.end())
                continue;
            const float db = (float) (span.kind == sibilantKind ? edit->second.sibilantsDb : edit->second.breathsDb);
            for (auto f = from; f < to; ++f)
                line[(size_t) (f - range.first)] += db;
        }

    if (takeLevelFrames (range.first, line))
        ++levelGeneration;
}

bool NoteView::takeLevelFrames (int64_t first, const std::vector<float>& values)
{
    // The line is kept empty while every frame is 0.
    bool differs = false;
    for (size_t i = 0; i < values.size(); ++i)
    {
        const float before = levelLine.empty() ? 0.0f : levelLine[(size_t) first + i];
        if (juce::exactlyEqual (before, values[i]))
            continue;
        if (levelLine.empty())
            levelLine.assign (sungHz.size(), 0.0f);
        differs = true;
        levelNonZero += (juce::exactlyEqual (values[i], 0.0f) ? 0 : 1) - (juce::exactlyEqual (before, 0.0f) ? 0 : 1);
        levelLine[(size_t) first + i] = values[i];
    }
    if (levelNonZero == 0)
        levelLine.clear();
    return differs;
}

void NoteView::relayNoiseSpans (const Retuned* before)
{
    // Only the frames of the spans before and now change: each of them takes the level curve and every span now on it.
    const auto n = (int64_t) sungHz.size();
    std::vector<FrameRange> frames;
    for (const auto* render : { before, spansFrom.get() })
        if (render != nullptr)
            for (const auto& span : render->segments)
            {
                const auto from = std::clamp<int64_t> (span.firstFrame, 0, n);
                frames.push_back ({ from, std::clamp<int64_t> (span.endFrame, from, n) });
            }
    frames = joinedRanges (std::move (frames));
    if (frames.empty())
        return;

    std::vector<std::vector<float>> lines;
    for (const auto& range : frames)
        lines.emplace_back (levelBase.begin() + range.first, levelBase.begin() + range.end);
    if (spansFrom != nullptr)
        for (const auto& span : spansFrom->segments)
        {
            const auto from = std::clamp<int64_t> (span.firstFrame, 0, n);
            const auto to = std::clamp<int64_t> (span.endFrame, from, n);
            const auto edit = lineEdits.find (span.note);
            if (from >= to || edit == lineEdits.end())
                continue;
            // The joined range holding the span.
            const auto at = std::upper_bound (frames.begin(), frames.end(), from, [] (int64_t f, const FrameRange& r) { return f < r.first; }) - 1;
            auto& line = lines[(size_t) (at - frames.begin())];
            const float db = (float) (span.kind == sibilantKind ? edit->second.sibilantsDb : edit->second.breathsDb);
            for (auto f = from; f < to; ++f)
                line[(size_t) (f - at->first)] += db;
        }
    bool differs = false;
    for (size_t i = 0; i < frames.size(); ++i)
        differs = takeLevelFrames (frames[i].first, lines[i]) || differs;
    if (differs)
        ++levelGeneration;
}

void NoteView::clearLines()
{
    retunedLine.clear();
    staleFrames.clear();
    linesBuilt = false;
    linePlan.clear();
    linePlanKeys.clear();
    levelBase.clear();
    levelNonZero = 0;
    if (! levelLine.empty())
    {
        levelLine.clear();
        ++levelGeneration;
    }
}

void NoteView::buildLevelLine()
{
    rebuildLines();
}

void NoteView::rebuildLines()
{
    const auto changes = takeShownEdits();
    if (analysis == nullptr)
    {
        clearLines();
        return;
    }
    needSungHz();
    const auto n = (int64_t) sungHz.size();
    if (lineEdits.empty() || n == 0)
    {
        clearLines();
        return;
    }

    // The records even toward the render's levels only while an edit evens.
    const auto* levels = renderLevels();
    const std::shared_ptr<std::vector<double>> noLevels;
    const auto& levelsOwner = levels != nullptr ? latestRender->levels : noLevels;
    const bool newTake = linePlanner == nullptr || planFor != analysis;
    const bool newLevels = newTake || ! planLevels.matches (levelsOwner);
    if (newLevels)
    {
        linePlanner = std::make_unique<NotePlanner> (*analysis, levels);
        planFor = analysis;
        planLevels = levelsOwner;
    }
    const auto spansNow = latestRender != nullptr && latestRender->isMadeFrom (analysis) ? latestRender : nullptr;
    const bool newSpans = spansNow != spansFrom;
    const auto rendered = spansFrom;
    spansFrom = spansNow;

    if (newTake || ! linesBuilt || retunedLine.size() != (size_t) n)
    {
        // Made anew: the retuned line when read, the level line at once (it needs no pitch work).
        remakePlan();
        retunedLine.assign ((size_t) n, 0.0f);
        staleFrames = { { 0, n } };
        linesBuilt = true;
        ++lineBuilds;
        if (! levelLine.empty() && levelLine.size() != (size_t) n)
        {
            levelLine.clear();
            levelNonZero = 0;
            ++levelGeneration;
        }
        makeLevelFrames ({ 0, n }, true);
        return;
    }

    // Where the records the changes replace lay, in the plan before them.
    const bool few = changes.size() <= fewChanges;
    const auto hull = [] (const std::vector<FrameRange>& ranges) {
        if (ranges.empty())
            return ranges;
        FrameRange all = ranges.front();
        for (const auto& r : ranges)
            all = { std::min (all.first, r.first), std::max (all.end, r.end) };
        return std::vector<FrameRange> { all };
    };
    // Each change's record in the plan, if it has one: both lists are in key order.
    std::vector<std::optional<size_t>> places (changes.size());
    for (size_t i = 0, k = 0; i < changes.size(); ++i)
    {
        while (k < linePlanKeys.size() && linePlanKeys[k] < changes[i].note)
            ++k;
        if (k < linePlanKeys.size() && linePlanKeys[k] == changes[i].note)
            places[i] = k;
    }
    std::vector<FrameRange> spansBefore, spansAfter, levelRanges, noiseRanges;
    for (const auto& place : places)
        if (place)
            spansBefore.push_back (recordFrames (linePlan[*place], n));
    auto reach = curveReach (sungHz, linePlan, few ? spansBefore : hull (spansBefore));

    // The changed notes' records: in their places where they had one and have one, else merged in key order.
    const auto levelMoved = [&] (const NotePlan* before, const NotePlan* after) {
        if (sameLevel (before, after))
            return;
        // A record lays its level from 8 frames before its span to 30 after it.
        for (const auto* record : { before, after })
            if (record != nullptr)
            {
                const auto frames = recordFrames (*record, n);
                levelRanges.push_back ({ frames.first - 8, frames.end + 30 });
            }
    };
    bool noiseChanged = false;
    std::vector<std::pair<size_t, std::optional<NotePlan>>> moved; // change, record where a record comes or goes
    NotePlan record;
    for (size_t i = 0; i < changes.size(); ++i)
    {
        const auto& change = changes[i];
        const bool has = change.shown && linePlanner->recordOf (change.note, lineEdits.find (change.note)->second, record);
        const auto place = places[i];
        if (has)
            spansAfter.push_back (recordFrames (record, n));
        if (! juce::exactlyEqual (change.noiseBefore[0], change.noiseNow[0]) || ! juce::exactlyEqual (change.noiseBefore[1], change.noiseNow[1]))
            noiseChanged = true;
        if (place && has)
        {
            levelMoved (&linePlan[*place], &record);
            linePlan[*place] = std::move (record);
        }
        else if (place || has)
        {
            levelMoved (place ? &linePlan[*place] : nullptr, has ? &record : nullptr);
            moved.emplace_back (i, has ? std::optional<NotePlan> (std::move (record)) : std::nullopt);
        }
    }
    if (! moved.empty())
    {
        std::vector<NotePlan> plan;
        std::vector<int> keys;
        plan.reserve (linePlan.size() + moved.size());
        keys.reserve (linePlan.size() + moved.size());
        size_t k = 0;
        for (auto& [i, made] : moved)
        {
            const int note = changes[i].note;
            for (; k < linePlanKeys.size() && linePlanKeys[k] < note; ++k)
            {
                plan.push_back (std::move (linePlan[k]));
                keys.push_back (linePlanKeys[k]);
            }
            if (k < linePlanKeys.size() && linePlanKeys[k] == note)
                ++k;
            if (made)
            {
                plan.push_back (std::move (*made));
                keys.push_back (note);
            }
        }
        for (; k < linePlanKeys.size(); ++k)
        {
            plan.push_back (std::move (linePlan[k]));
            keys.push_back (linePlanKeys[k]);
        }
        linePlan = std::move (plan);
        linePlanKeys = std::move (keys);
    }
    if (newLevels)
        remakePlan(); // every record's level evening
    if (! few)
        spansAfter = hull (spansAfter);
    const auto reachAfter = curveReach (sungHz, linePlan, spansAfter);
    reach.insert (reach.end(), reachAfter.begin(), reachAfter.end());
    reach = joinedRanges (std::move (reach));

    // The retuned line: the reached frames made at once for a few notes, else when read.
    if (! changes.empty())
        ++lineBuilds;
    if (few)
        for (const auto& range : reach)
            makeRetunedFrames (range);
    else
    {
        staleFrames.insert (staleFrames.end(), reach.begin(), reach.end());
        staleFrames = joinedRanges (std::move (staleFrames));
    }

    // The level line: the curve where a record's level changed, the noise spans where a note's noise level did.
    if (newLevels)
    {
        makeLevelFrames ({ 0, n }, true);
        return;
    }
    if (noiseChanged && ! few)
    {
        for (const auto& range : joinedRanges (hull (levelRanges)))
            makeLevelFrames (range, true);
        makeLevelFrames ({ 0, n }, false);
        return;
    }
    for (const auto& range : joinedRanges (few ? levelRanges : hull (levelRanges)))
        makeLevelFrames (range, true);
    if (newSpans)
    {
        // The spans of the render before and of this one; the notes' noise levels are laid with them.
        relayNoiseSpans (rendered.get());
        if (! noiseChanged)
            return;
    }
    if (noiseChanged && spansFrom != nullptr)
        for (const auto& change : changes)
            if (! juce::exactlyEqual (change.noiseBefore[0], change.noiseNow[0]) || ! juce::exactlyEqual (change.noiseBefore[1], change.noiseNow[1]))
                for (const auto& span : spansFrom->segments)
                    if (span.note == change.note)
                        noiseRanges.push_back ({ span.firstFrame, span.endFrame });
    for (const auto& range : joinedRanges (std::move (noiseRanges)))
        makeLevelFrames (range, false);
}
