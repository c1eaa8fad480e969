#include "noteeditor/LaneStrip.h"

#include "editor/Placeholder.h"
#include "noteeditor/NoteView.h"

LaneStrip::LaneStrip (NoteView& view) : noteView (view) {}

void LaneStrip::setCompare (int mode)
{
    profile.compare = juce::jlimit (0, 2, mode);
    if (onChanged)
        onChanged();
}

void LaneStrip::followView()
{
    const auto& view = noteView.view;
    if (juce::exactlyEqual (view.viewStart, seenStart) && juce::exactlyEqual (view.pixelsPerSecond, seenPixelsPerSecond)
        && noteView.edits == seenEdits && noteView.selection == seenSelection)
    {
        seenCursorTime = noteView.cursorTime;
        return;
    }

    seenStart = view.viewStart;
    seenPixelsPerSecond = view.pixelsPerSecond;
    seenCursorTime = noteView.cursorTime;
    seenEdits = noteView.edits;
    seenSelection = noteView.selection;
    repaint();
    if (onChanged)
        onChanged();
}

void LaneStrip::measureTake() {}

void LaneStrip::vowelsOfNotes() {}

void LaneStrip::learnProfile() {}

void LaneStrip::learnVowels() {}

void LaneStrip::takeAsReference() {}

void LaneStrip::paint (juce::Graphics& g)
{
    ++paintCount;
    paintPlaceholder (g, getLocalBounds(), "Lanes");
}
