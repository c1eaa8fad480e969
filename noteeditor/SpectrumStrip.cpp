#include "noteeditor/SpectrumStrip.h"

#include "editor/Placeholder.h"
#include "noteeditor/NoteView.h"

#include <cmath>

SpectrumStrip::SpectrumStrip (NoteView& view) : noteView (view) {}

void SpectrumStrip::followView()
{
    const auto& view = noteView.view;
    const double playhead = noteView.playhead;
    if (juce::exactlyEqual (view.viewStart, followedStart) && juce::exactlyEqual (view.pixelsPerSecond, followedPixelsPerSecond))
    {
        if (juce::exactlyEqual (playhead, followedPlayhead))
            return;

        const auto repaintAround = [this] (double t)
        {
            const int x = (int) std::lround (noteView.timeToX (t));
            const int left = juce::jmax (x - 7, 0);
            repaint (left, 0, juce::jmin (x + 8, getWidth()) - left, getHeight());
        };
        repaintAround (followedPlayhead);
        repaintAround (playhead);
        followedPlayhead = playhead;
        return;
    }

    followedStart = view.viewStart;
    followedPixelsPerSecond = view.pixelsPerSecond;
    followedPlayhead = playhead;
    repaint();
}

void SpectrumStrip::paint (juce::Graphics& g)
{
    ++paintCount;
    paintPlaceholder (g, getLocalBounds(), "Spectrum");
}
