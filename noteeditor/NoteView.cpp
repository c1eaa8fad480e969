/*
 * Stores what the note canvas is told to show and repaints only when it differs, so callers may
 * repeat the same values cheaply. The hint is kept as a text and an end time; a delayed repaint
 * wipes it, while hintShowing decides from the clock alone.
 */
#include "noteeditor/NoteView.h"

#include <algorithm>

NoteView::NoteView()
{
    setOpaque (true);
}

NoteView::~NoteView() = default;

//==============================================================================
void NoteView::setSelection (std::vector<int> notes)
{
    // Put in order first, so the same notes picked in another order count as no change and fire no
    // callback.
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
    if (dragMode == 5 || range == playRange) // a range drag keeps the range it is making
        return;

    playRange = range;
    repaint();
}

//==============================================================================
void NoteView::showHint (const juce::String& text)
{
    hintText = text;
    hintUntil = now() + (juce::uint32) hintMs;

    const int h = getHeight();
    const int left = juce::jmax (getWidth() - 420, 0);
    const juce::Rectangle<int> area (left, rulerHeight, getWidth() - left, h < 90 ? h - rulerHeight : 64);
    repaint (area);

    juce::Component::SafePointer<NoteView> alive (this);
    // The extra 100 ms let the hint run out before this repaint. The view may be gone by then,
    // hence the SafePointer.
    later (hintMs + 100, [alive, area]
    {
        if (alive != nullptr)
            alive->repaint (area);
    });
}

bool NoteView::hintShowing() const
{
    // The signed difference survives the counter's wrap: an end of 100 seen from 4294967196 is
    // still 200 ms away.
    return hintText.isNotEmpty() && (juce::int32) (hintUntil - now()) > 0;
}

//==============================================================================
juce::uint32 NoteView::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounter();
}
