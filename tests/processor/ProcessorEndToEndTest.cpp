#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../analysis/SungTake.h"
#include "core/AppDataFolder.h"
#include "core/AraLog.h"
#include "core/FakeHostPlayHead.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
juce::uint32 clockNow = 1;
juce::uint32 testClock() noexcept { return clockNow; }

/** The diagnostics log's last status line for a processor, without its
    time and tag (the timer's ARA step writes its own line after it). */
juce::String lastStatusLineOf (const VelmoraVocalProcessor& p)
{
    const auto tag = juce::String::toHexString (static_cast<juce::pointer_sized_int> (reinterpret_cast<uintptr_t> (&p)));
    juce::StringArray lines;
    lines.addLines (araLogFile().loadFileAsString());
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].fromFirstOccurrenceOf (" ", false, false).startsWith (tag + " blocks: "))
            return lines[i].fromFirstOccurrenceOf (tag + " ", false, false);
    return {};
}
} // namespace

// The road of a captured take: the DAW plays a sung take through the
// plug-in, stops, and the notes come back from the analysis with the
// project's generated models.
TEST (ProcessorEndToEnd, APlayedTakeBecomesNotes)
{
    const auto models = appDataFolder().getChildFile ("Models");
    ASSERT_TRUE (models.createDirectory());
    for (const auto& file : juce::File (VELMORA_TEST_MODELS_DIR).findChildFiles (juce::File::findFiles, false))
        ASSERT_TRUE (file.copyFileTo (models.getChildFile (file.getFileName())));

    constexpr double rate = 48000.0;
    constexpr int block = 480;
    std::vector<float> take (static_cast<size_t> (12.0 * rate), 0.0f);
    const auto sung = sungtake::fiveNoteTake (rate);
    std::copy (sung.begin(), sung.end(), take.begin());

    VelmoraVocalProcessor p;
    p.millisecondClock = &testClock; // 10 ms a block, as the blocks play
    FakeHostPlayHead head;
    head.rate = rate;
    p.setPlayHead (&head);
    p.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (size_t from = 0; from + block <= take.size(); from += block)
    {
        if ((from / block) % 10 == 0)
            p.timerCallback(); // every 100 ms, as the message thread would
        for (int c = 0; c < 2; ++c)
            std::copy_n (take.begin() + (long) from, block, buffer.getWritePointer (c));
        p.processBlock (buffer, midi);
        head.advance (block);
        clockNow += 10;
    }
    EXPECT_TRUE (p.listening);

    // The DAW stops and sends one more block; a second later the timer
    // writes the status line, submits the capture and adopts the notes.
    head.playing = false;
    buffer.clear();
    p.processBlock (buffer, midi);
    clockNow += 1500;
    p.timerCallback();
    const juce::String statusLine = "blocks: 1201 (offline 0, said playing 1200), timeline 0.00..12.01 s, heard 0.00..12.00 s, "
                                    "listening 1, input peak -13.9 dBFS, kept peak -13.9 dBFS, 2 in, "
                                    "match 0.00 at +0.00 ms, level -120.0 dB";
    EXPECT_EQ (lastStatusLineOf (p), statusLine);

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (p.listening && juce::Time::getMillisecondCounter() < deadline)
    {
        clockNow += 100;
        p.timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    ASSERT_FALSE (p.listening) << p.analysis.status();
    EXPECT_THAT (p.analysis.status().toStdString(),
                 testing::MatchesRegex (R"(5 notes from playback \(12\.0 s, transcribed in [0-9]+\.[0-9] s\))"));
    const auto result = p.retuner->analysis();
    ASSERT_NE (result, nullptr);
    std::vector<int> pitches;
    for (const auto& note : result->notes)
        pitches.push_back (note.midiNote);
    EXPECT_EQ (pitches, (std::vector<int> { 57, 60, 64, 62, 67 })) << p.analysis.status();
    EXPECT_EQ (result->name, "playback");
    EXPECT_TRUE (p.takeComplete.load());
    EXPECT_EQ (p.retuner->audio()->size(), take.size());

    // The host's tempo; no block came since the stop, so no newer status line.
    const auto segments = p.tempoMap.segments();
    ASSERT_EQ (segments.size(), 1u);
    EXPECT_DOUBLE_EQ (segments[0].bpm, 120.0);
    EXPECT_EQ (lastStatusLineOf (p), statusLine);

    // One more stopped block: the final status line, no longer listening.
    p.processBlock (buffer, midi);
    clockNow += 1500;
    p.timerCallback();
    EXPECT_EQ (lastStatusLineOf (p), "blocks: 1202 (offline 0, said playing 1200), timeline 0.00..12.01 s, heard 0.00..12.00 s, "
                                  "listening 0, input peak -13.9 dBFS, kept peak -13.9 dBFS, 2 in, "
                                  "match 0.00 at +0.00 ms, level -120.0 dB");
    p.setPlayHead (nullptr);
}
