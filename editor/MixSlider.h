#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The balance between the track (0) and the guide tone (1): "Track" at the
    left, "Guide" at the right, a track with a centre tick between them. The
    slider's own gestures snap to the middle within 0.035; the editor follows
    the processor's value through showValue. Message thread only. */
class MixSlider : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    MixSlider();

    /** The gestures' setter: snaps near 0.5, clamps, stores, repaints and calls onChange on a change. */
    void setValue (float v);
    /** Shows v (clamped, not snapped) without calling onChange. */
    void showValue (float v);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    std::function<void (float)> onChange;
    float value = 0.0f;
    /** Set by a press on the track, until the next press outside it. */
    bool dragging = false;

    /** Where the track starts, after the "Track" label. */
    static constexpr float trackStart = 62.0f;

private:
    float trackLength() const { return (float) getWidth() - 2.0f * trackStart; }
    float valueAt (float x) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixSlider)
};
