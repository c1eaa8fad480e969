#include "noteeditor/SpectrumStrip.h"

#include "ui/Placeholder.h"

#include <cmath>

SpectrumStrip::SpectrumStrip (NoteView& view) : noteView (view) {}

void SpectrumStrip::followView()
{
    const double playhead = noteView.playhead;
    if (followed.sameView (noteView))
    {
        if (juce::exactlyEqual (playhead, followed.playhead))
            return;

        const auto repaintAround = [this] (double t)
        {
            const int x = (int) std::lround (noteView.timeToX (t));
            const int left = juce::jmax (x - 7, 0);
            repaint (left, 0, juce::jmin (x + 8, getWidth()) - left, getHeight());
        };
        repaintAround (followed.playhead);
        repaintAround (playhead);
        followed.playhead = playhead;
        return;
    }

    followed.take (noteView);
    repaint();
}

void SpectrumStrip::paint (juce::Graphics& g)
{
    ++paintCount;
    paintPlaceholder (g, getLocalBounds(), "Spectrum");
}
