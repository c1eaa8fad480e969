#include "noteeditor/NoteView.h"

#include "retune/NotePlan.h"
#include "retune/PitchFrames.h"
#include "retune/Retuned.h"
#include "retune/TargetPitchCurve.h"

#include <algorithm>
#include <cmath>

// The lines the view draws from the take and the edit map: each note's
// edited pitch, the retuned pitch line and the level line. They are made
// with the render's own plan and curve (notesAsEdited, targetPitchCurve),
// so the roll shows what the render sings.

namespace
{
constexpr double frameSeconds = 0.01;
constexpr char sibilantKind = 1;

bool selected (const std::vector<int>& selection, int note)
{
    return std::binary_search (selection.begin(), selection.end(), note);
}

/** The target pitch curve's outputs for a plan. */
struct Curves
{
    std::vector<double> targetHz, vibratoKeep, formantShift, gainDb;
    std::vector<char> changed;
};

Curves curvesOf (const std::vector<double>& sungHz, const std::vector<NotePlan>& plan)
{
    Curves c;
    targetPitchCurve (sungHz, plan, c.targetHz, c.changed, c.vibratoKeep, c.formantShift, c.gainDb);
    return c;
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

void NoteView::buildLevelLine()
{
    if (analysis == nullptr || edits.empty())
    {
        takeLevelLine ({});
        return;
    }
    needSungHz();
    takeLevelLine (curvesOf (sungHz, notesAsEdited (*analysis, edits, renderLevels())).gainDb);
}

void NoteView::takeLevelLine (const std::vector<double>& gainDb)
{
    std::vector<float> line (gainDb.begin(), gainDb.end());

    // The sibilants and breaths the render found take their notes' levels.
    if (! line.empty() && latestRender != nullptr && latestRender->isMadeFrom (analysis))
        for (const auto& span : latestRender->segments)
        {
            const auto edit = edits.find (span.note);
            if (edit == edits.end())
                continue;
            const float db = (float) (span.kind == sibilantKind ? edit->second.sibilantsDb : edit->second.breathsDb);
            const auto from = std::clamp<int64_t> (span.firstFrame, 0, (int64_t) line.size());
            const auto to = std::clamp<int64_t> (span.endFrame, from, (int64_t) line.size());
            for (auto f = from; f < to; ++f)
                line[(size_t) f] += db;
        }

    if (std::all_of (line.begin(), line.end(), [] (float v) { return juce::exactlyEqual (v, 0.0f); }))
        line.clear();
    if (line != levelLine)
    {
        levelLine = std::move (line);
        ++levelGeneration;
    }
}

void NoteView::takeRetunedLine (EditMap madeFrom, const std::vector<double>& targetHz)
{
    lineEdits = std::move (madeFrom);
    retunedLine.resize (targetHz.size());
    for (size_t f = 0; f < targetHz.size(); ++f)
        retunedLine[f] = targetHz[f] > 0.0 && std::isfinite (targetHz[f]) ? (float) (12.0 * std::log2 (targetHz[f] / 440.0) + 69.0) : 0.0f;
    linesBuilt = true;
    ++lineBuilds;
}

void NoteView::rebuildLines()
{
    // The map the retuned line shows: while the selected notes are moved,
    // each carries the move's offset on its edit at the press.
    EditMap shown = edits;
    if (dragMode == 3)
        for (const int note : selection)
        {
            const auto at = editsAtPress.find (note);
            shown[note].cents = (at != editsAtPress.end() ? at->second.cents : 0.0) + moveCents;
        }
    const bool stale = ! linesBuilt || shown != lineEdits;

    // Showing the edits themselves, one target curve gives both lines.
    if (stale && analysis != nullptr && ! shown.empty() && renderLevels() == nullptr && shown == edits)
    {
        needSungHz();
        const auto curves = curvesOf (sungHz, notesAsEdited (*analysis, edits, nullptr));
        takeLevelLine (curves.gainDb);
        takeRetunedLine (std::move (shown), curves.targetHz);
        return;
    }

    buildLevelLine();
    if (! stale)
        return;

    linesBuilt = false;
    retunedLine.clear();
    if (analysis == nullptr || shown.empty())
    {
        lineEdits = std::move (shown);
        return;
    }
    needSungHz();
    std::vector<double> targetHz, vibratoKeep;
    std::vector<char> changed;
    targetPitchCurveOf (sungHz, notesAsEdited (*analysis, shown, nullptr), targetHz, changed, vibratoKeep);
    takeRetunedLine (std::move (shown), targetHz);
}
