#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The small keyboard on which a scale of one's own is built: each of the
    twelve pitch classes is In (notes are pulled onto it), Out, or left as
    sung (a note of that class keeps its sung pitch). A click on a key moves
    it on in the cycle left as sung -> In -> Out -> left as sung; "Major",
    "Minor" and "Chromatic" start again from a key or from every semitone.

    Every change is reported at once through onChange with the scale code
    (retune/ScaleCodes.h: bit 24 set, bits 12-23 the classes left as sung,
    bits 0-11 those In), so there is nothing to apply or cancel on closing.
    The two masks never share a class. Message thread only. */
class ScaleEditor : public juce::Component
{
public:
    /** 420 x 176, set from the scale code (a key, every semitone or masks). */
    explicit ScaleEditor (int code);

    /** The three states of a pitch class. */
    enum class KeyState
    {
        in,
        out,
        left
    };

    /** Bit k: pitch class k (0 = C) is In / is left as sung. */
    int inMask = 0xFFF, leftMask = 0;
    /** The pitch class under the mouse; -1 for none. */
    int hoverKey = -1;

    /** Told the scale code after every change. */
    std::function<void (int code)> onChange;

    juce::TextButton majorButton { "Major" }, minorButton { "Minor" }, chromaticButton { "Chromatic" };

    /** The code of the two masks. */
    int code() const;
    KeyState stateOf (int pitchClass) const;

    /** The rectangle of pitch class k's key in the editor's current size. */
    juce::Rectangle<int> keyBounds (int pitchClass) const;
    /** The pitch class whose key holds point (the black keys first); -1 for none. */
    int keyAt (juce::Point<int> point) const;

    /** Moves pitch class k on in the cycle, repaints and reports. */
    void cycleKey (int pitchClass);
    /** The key (minor false: major, true: minor) on the lowest In class, or on C. */
    void startFromKey (bool minor);
    /** Every class In. */
    void startChromatic();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changed();
    void paintKey (juce::Graphics&, int pitchClass, bool black) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleEditor)
};
