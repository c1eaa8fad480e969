#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VelmoraVocalEditor;
class VelmoraVocalProcessor;

/*  The waits of the WAV exports. A chosen export is written only once the
    renders it needs are current; these timers poll every 50 ms for up to 10
    minutes (of their clock), then write, or tell the user they gave up.
    A render that failed ends the wait at once, with a message that says
    so. Each owns itself and deletes itself when done; it does nothing once
    its editor is gone (a SafePointer) or its track is no longer one of the
    editor's tracks (it is found by its instance id, never reused, so a new
    track at the address of a removed one is not taken for it). Several may
    run at once. Message thread. */
class WavExportWait : public juce::Timer
{
public:
    using Clock = juce::uint32 (*)() noexcept;

    /** The exports waiting now (tests). */
    static int running() noexcept { return live; }

    static constexpr int tickMs = 50;
    static constexpr juce::uint32 giveUpMs = 600000;

protected:
    WavExportWait (VelmoraVocalEditor& editor, VelmoraVocalProcessor& track, Clock clock);
    ~WavExportWait() override;

    /** Starts a new wait's timer and hands it back. */
    template <typename Wait>
    static Wait* started (Wait* wait)
    {
        wait->startTimer (tickMs);
        return wait;
    }

    /** The track, when the editor still lives and lists it; else null. */
    VelmoraVocalProcessor* trackIfStillThere() const;
    bool timeLeft() const noexcept { return clock() - startedAt < giveUpMs; }
    /** The export's message: a warning with "OK", attached to no window. */
    static void tell (const juce::String& text, const juce::String& title = "Not saved");

    juce::Component::SafePointer<VelmoraVocalEditor> editor;
    const juce::String trackId; // the track's instanceId
    const Clock clock;
    const juce::uint32 startedAt;

private:
    static inline int live = 0;
};

/** The edited take (or its harmonies mixed) into one file. */
class EditedWavExport final : public WavExportWait
{
public:
    /** Starts the wait. The object owns itself: the pointer is valid only
        while it runs (tests tick it). */
    static EditedWavExport* start (VelmoraVocalEditor& editor, VelmoraVocalProcessor& track, bool includeHarmonies,
                                   const juce::File& target, Clock clock);

    void timerCallback() override;

private:
    EditedWavExport (VelmoraVocalEditor& editor, VelmoraVocalProcessor& track, bool includeHarmonies, const juce::File& target,
                     Clock clock);

    const bool includeHarmonies;
    const juce::File target;
};

/** Each harmony voice into a file of its own in a new folder. */
class HarmonyWavExport final : public WavExportWait
{
public:
    /** As EditedWavExport::start. */
    static HarmonyWavExport* start (VelmoraVocalEditor& editor, VelmoraVocalProcessor& track, const juce::File& folder,
                                    const juce::String& prefix, Clock clock);

    void timerCallback() override;

private:
    HarmonyWavExport (VelmoraVocalEditor& editor, VelmoraVocalProcessor& track, const juce::File& folder, const juce::String& prefix,
                      Clock clock);

    const juce::File folder;
    const juce::String prefix;
};
