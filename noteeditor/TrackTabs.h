#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class VelmoraVocalProcessor;

/*  The tabs above the roll: one per track of the editor, the pill that
    says which other tracks are drawn behind, "Solo" and, in the standalone
    program, "Mix".

    This is the tabs' least form: they keep what the editor hands them and
    paint a counted placeholder; the tabs' drawing, clicks and menus come
    with the tabs themselves. Message thread only. */
class TrackTabs : public juce::Component
{
public:
    /** One tab: its track, its name and a state text (empty for none). */
    struct Tab
    {
        VelmoraVocalProcessor* track = nullptr;
        juce::String name;
        juce::String state;

        bool operator== (const Tab&) const = default;
    };

    /** Everything the editor hands the tabs at once. */
    struct Contents
    {
        std::vector<Tab> tabs;
        VelmoraVocalProcessor* shown = nullptr;
        bool otherTracksShown = true;
        bool soloShown = false;
        juce::String hintText; // the pill's text; empty for the default
        bool standalone = false; // the owner is a standalone processor ("Mix" exists)

        bool operator== (const Contents&) const = default;
    };

    TrackTabs() = default;

    Contents contents;

    /** Stores new contents and repaints; false (and nothing done) when they
        equal the contents held. */
    bool setContents (Contents newContents);

    std::function<void (VelmoraVocalProcessor* track)> onSelectTrack; // a click on another track's tab
    std::function<void (VelmoraVocalProcessor* track)> onTrackMenu;   // a right click on a tab
    std::function<void (bool show)> onOtherTracks;                    // the behind pill
    std::function<void (juce::Rectangle<int> button)> onMix;          // the mix rows
    std::function<void (bool on)> onSolo;

    int paintCount = 0;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackTabs)
};
