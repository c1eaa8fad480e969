#pragma once

#include "ui/ValueRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class VelmoraVocalProcessor;

/** A mix row's level text: "−30 dB" at the bottom (−29.75 dB or less),
    else the signed level with one decimal ("+3.0 dB", "0.0 dB", "−6.5 dB",
    the minus being U+2212). Any thread. */
juce::String mixLevelText (double db);

/*  The standalone program's mix: one row per track, its level (−30 ... +6
    dB) and a "Mute" toggle. The panel opens in a call-out box, which owns
    it; the rows report every change through the panel's callbacks, which
    the editor binds to the tracks' level and muted atomics after checking
    that the track is still one of its tracks, so nothing is applied on
    closing and a row of a track that went away writes nothing.
    Message thread only. */
class MixPanel : public juce::Component
{
public:
    /** One track as the panel shows it. */
    struct Track
    {
        VelmoraVocalProcessor* track = nullptr;
        juce::String name;
        float levelDb = 0.0f;
        bool muted = false;
    };

    /** One track's row: its level and its "Mute" toggle. */
    class Row : public juce::Component
    {
    public:
        Row (MixPanel& owner, const Track& track);

        VelmoraVocalProcessor* const track;
        ValueRow level;
        juce::TextButton mute { "Mute" };

        void resized() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Row)
    };

    /** 300 wide and rows x 52 + 20 high. */
    explicit MixPanel (std::vector<Track> tracks);

    const std::vector<Track> tracks;
    std::vector<std::unique_ptr<Row>> rows;

    /** A row's new level (dB) or mute state. */
    std::function<void (VelmoraVocalProcessor* track, float db)> onLevel;
    std::function<void (VelmoraVocalProcessor* track, bool muted)> onMute;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixPanel)
};
