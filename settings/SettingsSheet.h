#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The settings sheet: the program's settings and the options of the track
    shown, laid over the whole editor while it is open.

    The sheet edits the process-wide settings itself; the options of one
    track reach that track through the Callbacks record, which the editor
    builds once and hands over when it makes the sheet. The sheet calls a
    member only when it is set: an unset getter leaves its value as it is,
    an unset takesLearnt counts as 0, an unset singingTempo as an empty
    text, and an unset setter is skipped.

    This is the sheet's least form: refresh reads the track's options, and
    the sheet paints a counted placeholder; its pages and widgets come with
    the settings sheet itself. Message thread only. */
class SettingsSheet : public juce::Component
{
public:
    /** The options of the track shown, as the editor reaches them. */
    struct Callbacks
    {
        std::function<int()> barsFrom;                 // 0 the DAW's tempo map, 1 the singing, 2 a fixed tempo
        std::function<void (int)> setBarsFrom;
        std::function<double()> tempo;                 // the fixed tempo, bpm
        std::function<void (double)> setTempo;
        std::function<int()> beatsPerBar;              // 0 automatic, else 2, 3, 4 or 6
        std::function<void (int)> setBeatsPerBar;
        std::function<juce::String()> singingTempo;    // the tempo heard in the singing, as text
        std::function<void()> forgetProfile;
        std::function<int()> takesLearnt;              // takes the voice profile learnt from
        std::function<void (bool snap, bool bend, bool velocity)> setMidiOptions;
        std::function<bool()> followPlayhead;
        std::function<void (bool)> setFollowPlayhead;
        std::function<void()> barsChanged;             // the bars, the tempo or the beats a bar changed
    };

    explicit SettingsSheet (Callbacks callbacks);

    const Callbacks callbacks;

    /** The close button or a click outside the panel. */
    std::function<void()> onClose;

    // The track's options as refresh read them last.
    int barsFrom = 0;
    double tempo = 120.0;
    int beatsPerBar = 0;
    juce::String singingTempo;
    int takesLearnt = 0;
    bool followPlayhead = true;

    int paintCount = 0;

    /** Reads every setting into the sheet and repaints. */
    void refresh();

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsSheet)
};
