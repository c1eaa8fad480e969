#include <gtest/gtest.h>

#include "../analysis/SungTake.h"
#include "FakeHostPlayHead.h"
#include "core/AppDataFolder.h"
#include "core/VelmoraVocalProcessor.h"
#include "daw/AraLog.h"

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
    }
    EXPECT_TRUE (p.listening);

    // The DAW stops; the timer submits the capture and adopts the notes.
    head.playing = false;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (p.listening && juce::Time::getMillisecondCounter() < deadline)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        p.timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    ASSERT_FALSE (p.listening) << p.analysis.status();
    const auto result = p.retuner->analysis();
    ASSERT_NE (result, nullptr);
    std::vector<int> pitches;
    for (const auto& note : result->notes)
        pitches.push_back (note.midiNote);
    EXPECT_EQ (pitches, (std::vector<int> { 57, 60, 64, 62, 67 })) << p.analysis.status();
    EXPECT_EQ (result->name, "playback");
    EXPECT_TRUE (p.takeComplete.load());
    EXPECT_EQ (p.retuner->audio()->size(), take.size());

    // The host's tempo, and the status line in the diagnostics log.
    const auto segments = p.tempoMap.segments();
    ASSERT_EQ (segments.size(), 1u);
    EXPECT_DOUBLE_EQ (segments[0].bpm, 120.0);
    const auto log = araLogFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("blocks: ")) << log;
    EXPECT_TRUE (log.contains ("listening 1, input peak ")) << log;
    p.setPlayHead (nullptr);
}
