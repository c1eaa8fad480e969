#include <gtest/gtest.h>

#include "core/FakeHostPlayHead.h"
#include "core/AraLog.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
juce::uint32 now = 1;
juce::uint32 clock() noexcept { return now; }

int statusLines()
{
    juce::StringArray lines;
    lines.addTokens (araLogFile().loadFileAsString(), "\n", {});
    int count = 0;
    for (const auto& l : lines)
        count += l.contains ("blocks: ") ? 1 : 0;
    return count;
}

struct PlayingPlugin
{
    VelmoraVocalProcessor p;
    FakeHostPlayHead head;
    juce::AudioBuffer<float> buffer { 2, 441 };
    juce::MidiBuffer midi;

    PlayingPlugin()
    {
        p.millisecondClock = &clock;
        p.setPlayHead (&head);
        p.prepareToPlay (44100.0, 441);
    }
    ~PlayingPlugin() { p.setPlayHead (nullptr); }

    // 100 ms of host playback: ten 10-ms blocks of a tone, then a timer tick.
    void play100ms()
    {
        for (int i = 0; i < 10; ++i)
        {
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < 441; ++s)
                    buffer.setSample (c, s, 0.3f * (float) std::sin (0.06 * double (head.samplePosition + s)));
            p.processBlock (buffer, midi);
            head.advance (441);
            now += 10;
        }
        p.timerCallback();
    }
};
} // namespace

TEST (ProcessorTimer, StatusLineAtMostEveryFiveSecondsAndOnceAfterTheDawStops)
{
    araLogFile().deleteFile();
    PlayingPlugin host;
    for (int i = 0; i < 120; ++i) // 12 s of playback
        host.play100ms();
    EXPECT_EQ (statusLines(), 2); // at 5.x s and 10.x s (the first tick sees no gap yet)

    // The DAW stops: one more line once more than 1 s has passed.
    for (int i = 0; i < 15; ++i)
    {
        now += 100;
        host.p.timerCallback();
    }
    EXPECT_EQ (statusLines(), 3);
    for (int i = 0; i < 80; ++i)
    {
        now += 100;
        host.p.timerCallback();
    }
    EXPECT_EQ (statusLines(), 3); // no new blocks, no new line
}

TEST (ProcessorTimer, MakesChunksAheadAndAnalysesTheCaptureWhenTheDawStops)
{
    PlayingPlugin host;
    host.p.timerCallback(); // the first chunks, before any audio
    for (int i = 0; i < 30; ++i)
        host.play100ms();

    EXPECT_TRUE (host.p.capturePending.load()); // still playing: not yet analysed
    EXPECT_EQ (host.p.takeCapture.heardTo(), 441 * 300);

    host.head.playing = false;
    now += 2000;
    host.p.processBlock (host.buffer, host.midi);
    host.p.timerCallback();
    EXPECT_FALSE (host.p.capturePending.load()); // submitted as "playback"
}

TEST (ProcessorTimer, ACaptureOutOfMemorySaysSoUntilANewCaptureBegins)
{
    araLogFile().deleteFile();
    now = 1; // the first status line comes after the first 5 s
    PlayingPlugin host;
    host.p.takeCapture.setAllocator ([] (size_t) -> std::unique_ptr<float[]> { throw std::bad_alloc(); });
    for (int i = 0; i < 120; ++i)
        host.play100ms();

    const auto linesWith = [] (const juce::String& text)
    {
        juce::StringArray lines, found;
        lines.addTokens (araLogFile().loadFileAsString(), "\n", {});
        for (const auto& l : lines)
            if (l.contains (text))
                found.add (l.trimEnd());
        return found;
    };
    const juce::String stopped = "Capture stopped: out of memory at 0:00:00";
    const auto alone = linesWith (stopped);
    ASSERT_GE (alone.size(), 2) << araLogFile().loadFileAsString();
    EXPECT_TRUE (alone[0].matchesWildcard ("??:??:?? * " + stopped, false)) << alone[0]; // said at once
    for (int i = 1; i < alone.size(); ++i)
        EXPECT_TRUE (alone[i].contains ("blocks: ") && alone[i].contains (" | " + stopped)) << alone[i];
    EXPECT_EQ (linesWith ("blocks: ").size(), alone.size() - 1); // every status line since

    // A new rate begins a new capture: the status line no longer says it.
    host.p.takeCapture.setAllocator (nullptr);
    host.p.prepareToPlay (48000.0, 441);
    for (int i = 0; i < 60; ++i)
        host.play100ms();
    const auto status = linesWith ("blocks: ");
    EXPECT_GT (status.size(), alone.size() - 1);
    EXPECT_FALSE (status[status.size() - 1].contains ("Capture stopped")) << status[status.size() - 1];
    EXPECT_EQ (linesWith (stopped).size(), alone.size());
}
