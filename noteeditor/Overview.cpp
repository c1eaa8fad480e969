#include "noteeditor/Overview.h"

#include "ui/Placeholder.h"

#include <cmath>

Overview::Overview (NoteView& view) : noteView (view) {}

void Overview::followView()
{
    const double span = analysis != nullptr ? analysis->duration : 0.0;
    const double pixelTime = span / juce::jmax (1, getWidth() - NoteView::keyboardWidth);
    if (followed.sameView (noteView) && std::abs (noteView.playhead - followed.playhead) <= pixelTime)
        return;

    followed.take (noteView);
    repaint();
}

void Overview::paint (juce::Graphics& g)
{
    ++paintCount;
    paintPlaceholder (g, getLocalBounds(), "Overview");
}
