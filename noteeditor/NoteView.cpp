#include "noteeditor/NoteView.h"

#include "ui/Palette.h"
#include "ui/Placeholder.h"
#include "ui/Typefaces.h"

#include <algorithm>

NoteView::NoteView()
{
    setOpaque (true);
}

NoteView::~NoteView() = default;

//==============================================================================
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

//==============================================================================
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

bool NoteView::handleKey (const juce::KeyPress&)
{
    return false;
}

void NoteView::finishDrag (bool)
{
    if (dragMode == 0)
        return;

    dragMode = 0;
    moveCents = 0.0;
    moveSeconds = 0.0;
    edgeNote = -1;
    repaint();
}

//==============================================================================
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
