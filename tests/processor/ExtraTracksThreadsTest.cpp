#include <gtest/gtest.h>

#include "core/StereoWav.h"
#include "processor/VelmoraVocalProcessor.h"

#include <thread>

// The track code changes the list while the audio thread plays it: the
// audio thread only tries the track lock and children are destroyed outside
// it, so no block sees a half-changed list or a destroyed child.
TEST (ExtraTracksThreads, MovingRemovingAndClearingWhileTheAudioThreadPlays)
{
    const auto file = writeStereoWav ("Moving Track.wav", 44100.0, 8820).getFullPathName();
    VelmoraVocalProcessor p;
    p.standalone = true;
    p.prepareToPlay (44100.0, 128);
    p.ownPlaying = true;

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            ++blocks;
        }
    });

    for (int round = 0; round < 3; ++round)
    {
        for (int k = 0; k < 3; ++k)
            ASSERT_NE (p.addTrack (file, nullptr), nullptr);
        for (int k = 0; k < 20; ++k)
        {
            p.moveTrack (p.extraTracks[(size_t) k % p.extraTracks.size()].get(), k % 2 == 0 ? 1 : -1);
            std::this_thread::yield();
        }
        p.removeTrack (p.extraTracks[1].get());
        p.moveTrack (p.extraTracks[0].get(), 1);
        p.clearTracks();
    }
    const int seen = blocks.load();
    while (blocks.load() < seen + 10)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_TRUE (p.extraTracks.empty());
}
