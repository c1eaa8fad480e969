#include "noteeditor/NoteView.h"

#include "retune/Retuned.h"
#include "ui/Palette.h"
#include "ui/Placeholder.h"
#include "ui/Typefaces.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double lowestPitch = 24.0;
constexpr int easingStepMs = 8;
constexpr double easingTimeConstantMs = 65.0;
} // namespace

NoteView::NoteView()
{
    setOpaque (true);
}

NoteView::~NoteView() = default;

//==============================================================================
double NoteView::timeToX (double t) const noexcept
{
    return (t - view.viewStart) * view.pixelsPerSecond + keyboardWidth;
}

double NoteView::xToTime (double x) const noexcept
{
    return (x - keyboardWidth) / view.pixelsPerSecond + view.viewStart;
}

double NoteView::pitchToY (double p) const noexcept
{
    return (view.topPitch - p) * view.pixelsPerSemitone + rulerHeight;
}

double NoteView::visibleSeconds() const noexcept
{
    return juce::jmax (0, getWidth() - keyboardWidth) / target.pixelsPerSecond;
}

juce::Rectangle<float> NoteView::noteBounds (int i) const
{
    if (analysis == nullptr || i < 0 || i >= (int) analysis->notes.size())
        return {};

    const auto& note = analysis->notes[(size_t) i];
    const double offset = analysis->startTime;
    const double left = timeToX (offset + note.start);
    const double right = timeToX (offset + note.start + note.duration);
    const auto edit = edits.find (i);
    const double pitch = note.pitch + (edit != edits.end() ? edit->second.correctionCents (note.pitch) / 100.0 : 0.0);
    return { (float) left, (float) pitchToY (pitch + 1.0) + 1.0f, (float) juce::jmax (right - left - 1.0, 2.0),
             view.pixelsPerSemitone - 2.0f };
}

int NoteView::noteAt (juce::Point<float> p) const
{
    if (analysis == nullptr)
        return -1;

    for (int i = (int) analysis->notes.size(); --i >= 0;)
        if (noteBounds (i).expanded (1.0f).contains (p))
            return i;
    return -1;
}

//==============================================================================
void NoteView::setEdits (EditMap newEdits)
{
    edits = std::move (newEdits);
    rebuildLines();
    findClashes();
    repaint();
}

void NoteView::setSelection (std::vector<int> notes)
{
    std::sort (notes.begin(), notes.end());
    notes.erase (std::unique (notes.begin(), notes.end()), notes.end());
    if (notes == selection)
        return;

    selection = std::move (notes);
    repaint();
    if (onSelectionChanged)
        onSelectionChanged();
}

void NoteView::setBeatGrid (const BarGrid& grid)
{
    if (grid == beatGrid)
        return;

    beatGrid = grid;
    repaint();
}

void NoteView::setFoundNotes (std::vector<int> notes)
{
    if (notes == foundNotes)
        return;

    foundNotes = std::move (notes);
    repaint();
}

void NoteView::setPlayRange (double start, double end, bool on, bool ownPlayback)
{
    const PlayRange range { start, end, on, ownPlayback };
    if (range == playRange)
        return;

    playRange = range;
    repaint();
}

void NoteView::setTool (int newTool)
{
    newTool = juce::jlimit (0, 4, newTool);
    if (newTool == tool)
        return;

    tool = newTool;
    if (onToolChanged)
        onToolChanged (tool);
    repaint();
}

void NoteView::rebuildLines()
{
    linesBuilt = true;
}

void NoteView::buildLevelLine()
{
    levelLine.clear();
}

void NoteView::findClashes()
{
    clashLabels.assign (analysis != nullptr ? analysis->notes.size() : 0, {});
}

//==============================================================================
void NoteView::showNote (int i)
{
    if (getWidth() <= keyboardWidth || analysis == nullptr || i < 0 || i >= (int) analysis->notes.size())
        return;

    const auto& note = analysis->notes[(size_t) i];
    const double v = visibleSeconds();
    const double s = analysis->startTime + note.start;
    if (s < target.viewStart + 0.05 * v || s > target.viewStart + 0.85 * v)
        target.viewStart = s - 0.3 * v;

    const double h = juce::jmax (0, getHeight() - rulerHeight) / (double) target.pixelsPerSemitone;
    const double pitch = note.midiNote;
    if (pitch + 1.0 > target.topPitch - 1.0 || pitch < target.topPitch - h + 1.0)
        target.topPitch = pitch + h / 2.0;

    anchorX = -1.0f;
    startViewAnimation();
}

bool NoteView::stepToNoteToCheck (bool)
{
    return false;
}

void NoteView::showHint (const juce::String& text)
{
    hintText = text;
    hintUntil = now() + (juce::uint32) hintMs;

    const int h = getHeight();
    const int left = juce::jmax (getWidth() - 420, 0);
    const juce::Rectangle<int> area (left, rulerHeight, getWidth() - left, h < 90 ? h - rulerHeight : 64);
    repaint (area);

    juce::Component::SafePointer<NoteView> alive (this);
    juce::Timer::callAfterDelay (hintMs + 100, [alive, area]
    {
        if (alive != nullptr)
            alive->repaint (area);
    });
}

bool NoteView::hintShowing() const
{
    return hintText.isNotEmpty() && (juce::int32) (hintUntil - now()) > 0;
}

std::vector<bool> NoteView::editedNoteFlags() const
{
    // A note waits to be sung while its edit is not the one the drawn render
    // was made with; the two maps are walked side by side, so the cost
    // follows the edits, not the notes.
    std::vector<bool> waiting (analysis != nullptr ? analysis->notes.size() : 0, false);
    static const EditMap none;
    const auto& sung = latestRender != nullptr ? latestRender->edits : none;
    const auto mark = [&waiting] (int note) {
        if (note >= 0 && note < (int) waiting.size())
            waiting[(size_t) note] = true;
    };
    auto now = edits.begin(), then = sung.begin();
    while (now != edits.end() || then != sung.end())
    {
        if (then == sung.end() || (now != edits.end() && now->first < then->first))
            mark ((now++)->first);
        else if (now == edits.end() || then->first < now->first)
            mark ((then++)->first);
        else
        {
            if (! (now->second == then->second))
                mark (now->first);
            ++now;
            ++then;
        }
    }
    return waiting;
}

bool NoteView::handleKey (const juce::KeyPress&)
{
    return false;
}

void NoteView::finishDrag (bool)
{
    if (dragMode == 0)
        return;

    dragMode = 0;
    repaint();
}

//==============================================================================
void NoteView::clampState (ViewState& state, int height) noexcept
{
    const double lowestTop = lowestPitch + juce::jmax (0, height - rulerHeight) / (double) state.pixelsPerSemitone;
    state.topPitch = std::min (std::max (state.topPitch, lowestTop), highestTopPitch);
    state.viewStart = std::max (state.viewStart, earliestStart);
}

void NoteView::clampView()
{
    clampState (view, getHeight());
}

void NoteView::startViewAnimation()
{
    clampState (target, getHeight());
    if (anchorX >= 0.0f)
        target.viewStart = anchorTime - (anchorX - keyboardWidth) / target.pixelsPerSecond;

    lastStepMs = juce::Time::getMillisecondCounterHiRes();
    if (! isTimerRunning())
        startTimer (easingStepMs);
}

void NoteView::stopViewAnimation()
{
    stopTimer();
    target = view;
    anchorX = -1.0f;
    if (playing)
        userMovedView = true;
}

void NoteView::timerCallback()
{
    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    const double g = 1.0 - std::exp (-(nowMs - lastStepMs) / easingTimeConstantMs);
    lastStepMs = nowMs;

    const auto towards = [g] (double current, double goal) { return std::exp (std::log (current) + (std::log (goal) - std::log (current)) * g); };
    view.pixelsPerSecond = towards (view.pixelsPerSecond, target.pixelsPerSecond);
    view.pixelsPerSemitone = (float) towards (view.pixelsPerSemitone, target.pixelsPerSemitone);
    view.viewStart = anchorX >= 0.0f ? anchorTime - (anchorX - keyboardWidth) / view.pixelsPerSecond
                                     : view.viewStart + (target.viewStart - view.viewStart) * g;
    view.topPitch += (target.topPitch - view.topPitch) * g;

    const bool done = std::abs (std::log (view.pixelsPerSecond / target.pixelsPerSecond)) < 0.001
                      && std::abs (view.pixelsPerSemitone / target.pixelsPerSemitone - 1.0f) < 0.001f
                      && std::abs (view.viewStart - target.viewStart) * view.pixelsPerSecond < 0.3
                      && std::abs (view.topPitch - target.topPitch) * view.pixelsPerSemitone < 0.3;
    if (done)
    {
        stopTimer();
        view = target;
        anchorX = -1.0f;
    }
    viewChanged();
}

void NoteView::viewChanged()
{
    clampView();
    repaint();
    if (onViewChanged)
        onViewChanged();
}

juce::uint32 NoteView::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

//==============================================================================
void NoteView::paint (juce::Graphics& g)
{
    ++paintCount;
    g.fillAll (palette::windowBackground);
    paintPlaceholder (g, getLocalBounds(), "Note view");

    if (hintShowing())
    {
        g.setColour (palette::bright);
        g.setFont (regularFont (12.0f));
        g.drawText (hintText, getLocalBounds().withTrimmedTop (rulerHeight + 8).withTrimmedRight (12).withHeight (20),
                    juce::Justification::centredRight, true);
    }
}

void NoteView::mouseMove (const juce::MouseEvent& e)
{
    hoverTime = e.position.x >= (float) keyboardWidth ? xToTime (e.position.x) : -1.0;
    const int note = noteAt (e.position);
    if (note != hoverNote)
    {
        hoverNote = note;
        repaint();
    }
    if (onHoverChanged)
        onHoverChanged();
}

void NoteView::mouseExit (const juce::MouseEvent&)
{
    hoverTime = -1.0;
    if (hoverNote != -1)
    {
        hoverNote = -1;
        repaint();
    }
    if (onHoverChanged)
        onHoverChanged();
}
