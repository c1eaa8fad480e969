#include "noteeditor/Overview.h"

#include "editor/Placeholder.h"
#include "noteeditor/NoteView.h"

#include <cmath>

Overview::Overview (NoteView& view) : noteView (view) {}

void Overview::followView()
{
    const auto& view = noteView.view;
    const double playhead = noteView.playhead;
    const double span = analysis != nullptr ? analysis->duration : 0.0;
    const double pixelTime = span / juce::jmax (1, getWidth() - NoteView::keyboardWidth);

    if (juce::exactlyEqual (view.viewStart, lastViewStart) && juce::exactlyEqual (view.pixelsPerSecond, lastPixelsPerSecond)
        && std::abs (playhead - lastPlayhead) <= pixelTime)
        return;

    lastViewStart = view.viewStart;
    lastPixelsPerSecond = view.pixelsPerSecond;
    lastPlayhead = playhead;
    repaint();
}

void Overview::paint (juce::Graphics& g)
{
    ++paintCount;
    paintPlaceholder (g, getLocalBounds(), "Overview");
}
