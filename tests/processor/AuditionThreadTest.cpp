/*
 * Exercises Audition from the outside: request hands over a take, startNote asks for one of its
 * notes, and the rendered clip reaches mix, which adds it to the caller's buffer. Since request
 * stops a running audition, it has to come before startNote. Rendering happens on the audition's
 * own thread, so the tests poll for sound, or for a weak pointer to expire, up to a deadline. The
 * first test leaves that thread unstarted and checks the bookkeeping alone.
 */
#include "core/SungTake.h"
#include "processor/Audition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

// The audition thread with its callers: the test thread stands in for the
// message thread, and mix() is called as the audio thread would.

namespace
{
using Clock = std::chrono::steady_clock;

/** Mixes 10 ms blocks at 48 kHz until one carries sound or the time is up. */
bool soundsWithin (Audition& audition, std::chrono::milliseconds limit)
{
    std::vector<float> block (480);
    float* channels[] = { block.data() };
    const auto end = Clock::now() + limit;
    while (Clock::now() < end)
    {
        // mix adds to what the buffer holds, so without this an earlier block's sound would be
        // found again.
        std::fill (block.begin(), block.end(), 0.0f);
        audition.mix (channels, 1, 480, 48000.0);
        for (const float x : block)
            if (std::abs (x) > 1.0e-4f)
                return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return false;
}

constexpr auto kPatience = std::chrono::seconds (10);    // for a clip that should come
// A silent case costs this whole time, while a sounding one returns at its first audible block.
constexpr auto kSilence = std::chrono::milliseconds (250); // for one that should not

SungTake twoNoteTake()
{
    // One sung stretch from 0.1 to 0.7 s, analysed as two notes.
    auto take = sungTake (44100.0, 0.8, 0.1, 0.6, 220.0);
    // The analysis is shared by pointer, so it is changed here, before an audition's thread can
    // read it. The notes become 0.1 to 0.35 s and 0.45 to 0.7 s.
    auto& notes = take.analysis->notes;
    notes[0].duration = 0.25;
    notes.push_back (notes[0]);
    notes[1].start = 0.45;
    return take;
}
} // namespace

TEST (AuditionThread, AuditionsStartAfreshOnlyForAnotherNoteOrAfterTheEnd)
{
    Audition a;
    a.startNote (2, {});
    EXPECT_EQ (a.serial.load(), 1);
    EXPECT_TRUE (a.playing.load());

    NoteEdit edit;
    edit.cents = 30.0;
    a.startNote (2, edit); // the held note's edit changed
    EXPECT_EQ (a.serial.load(), 1);
    a.startNote (4, edit);
    EXPECT_EQ (a.serial.load(), 2);

    a.endNote();
    EXPECT_FALSE (a.playing.load());
    a.startNote (4, edit);
    EXPECT_EQ (a.serial.load(), 3);

    // A new take stops the audition.
    const auto take = sungTake (44100.0, 0.5, 0.1, 0.2, 220.0);
    // This ends the audition without advancing the serial: the next startNote takes it from 3 to
    // 4, although note and edit are unchanged.
    a.request (take.analysis, take.audio, take.rate);
    EXPECT_FALSE (a.playing.load());
    EXPECT_EQ (a.requestedAnalysis(), take.analysis);
    EXPECT_EQ (a.requestedAudio(), take.audio);
    a.startNote (4, edit);
    EXPECT_EQ (a.serial.load(), 4);
}

TEST (AuditionThread, RendersTheNoteOfTheTakeItWasHanded)
{
    Audition a;
    a.startThread (juce::Thread::Priority::high);
    const auto take = twoNoteTake();
    a.request (take.analysis, take.audio, take.rate);
    NoteEdit edit;
    edit.cents = 100.0;
    a.startNote (1, edit);
    EXPECT_TRUE (soundsWithin (a, kPatience));
}

TEST (AuditionThread, DropsRequestsItCannotHear)
{
    Audition a;
    a.startThread (juce::Thread::Priority::high);

    // No take yet.
    a.startNote (0, {});
    EXPECT_FALSE (soundsWithin (a, kSilence));

    // Note indices outside the notes.
    const auto take = twoNoteTake();
    a.request (take.analysis, take.audio, take.rate);
    for (const int note : { -1, 2, 1000 })
    {
        a.startNote (note, {});
        EXPECT_FALSE (soundsWithin (a, kSilence)) << note;
    }

    // A take without audio.
    a.request (take.analysis, std::make_shared<std::vector<float>>(), take.rate);
    // The audio pointer is not null but its vector is empty, so a null check alone would not catch
    // this.
    a.startNote (0, {});
    EXPECT_FALSE (soundsWithin (a, kSilence));

    // The thread is still there for a request it can hear.
    a.request (take.analysis, take.audio, take.rate);
    a.startNote (0, {});
    EXPECT_TRUE (soundsWithin (a, kPatience));
}

TEST (AuditionThread, PitchCacheKeepsNoOldAnalysisAlive)
{
    Audition a;
    a.startThread (juce::Thread::Priority::high);
    std::weak_ptr<AnalysisResult> old;
    {
        // The scope ends the test's own hold on this take; after it, the audition alone can keep
        // the old analysis alive.
        const auto take = twoNoteTake();
        old = take.analysis;
        a.request (take.analysis, take.audio, take.rate);
        a.startNote (0, {});
        ASSERT_TRUE (soundsWithin (a, kPatience));
    }
    const auto next = twoNoteTake();
    // No note is started on the new take, so the old analysis has to be let go without waiting for
    // another render. That may happen on the other thread, hence the polling.
    a.request (next.analysis, next.audio, next.rate);
    const auto end = Clock::now() + kPatience;
    while (! old.expired() && Clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (old.expired());
}

TEST (AuditionThread, RequestsStartsAndEndsWhileTheAudioThreadMixes)
{
    auto a = std::make_unique<Audition>();
    a->startThread (juce::Thread::Priority::high);
    const auto first = twoNoteTake();
    const auto second = sungTake (48000.0, 0.6, 0.2, 0.3, 300.0);

    std::atomic<bool> done { false };
    std::atomic<int> soundingBlocks { 0 };
    std::thread audio ([&]
                       {
                           std::vector<float> left (256), right (256);
                           float* channels[] = { left.data(), right.data() };
                           while (! done.load())
                           {
                               std::fill (left.begin(), left.end(), 0.0f);
                               a->mix (channels, 2, 256, 48000.0);
                               if (std::abs (left[255]) > 0.0f)
                                   ++soundingBlocks;
                               std::this_thread::sleep_for (std::chrono::microseconds (200));
                           }
                       });

    // The fixed seed repeats the sequence of draws, but not how the calls interleave with the two
    // threads.
    std::mt19937 random (5);
    const auto end = Clock::now() + std::chrono::milliseconds (1500);
    while (Clock::now() < end)
    {
        const auto roll = random() % 20;
        if (roll == 0)
            a->request (first.analysis, first.audio, first.rate);
        else if (roll == 1)
            a->request (second.analysis, second.audio, second.rate);
        else if (roll == 2)
            a->request (nullptr, nullptr, 0.0);
        else if (roll < 6)
            a->endNote();
        else
        {
            NoteEdit edit;
            // Rolls 6, 9, 12, 15 and 18 give the neutral edit, the others whole cents from -100 to
            // 99.
            edit.cents = (roll % 3 == 0) ? 0.0 : (double) (random() % 200) - 100.0;
            // The note runs from -1 to 2, so indices outside the notes are mixed in with valid
            // ones.
            a->startNote ((int) (random() % 4) - 1, edit);
        }
        std::this_thread::sleep_for (std::chrono::microseconds (random() % 3000));
    }

    // Still working after the storm.
    a->request (first.analysis, first.audio, first.rate);
    // The 30 ms release spans about six blocks of 256 samples. If it were still running, its
    // blocks would raise the count and pass for the sound of the new note.
    std::this_thread::sleep_for (std::chrono::milliseconds (50)); // the stopped note has faded
    const int before = soundingBlocks.load();
    a->startNote (0, {});
    const auto stop = Clock::now() + kPatience;
    while (soundingBlocks.load() == before && Clock::now() < stop)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // This must not be an ASSERT: returning here would destroy a std::thread that is still
    // joinable, which terminates the program.
    EXPECT_GT (soundingBlocks.load(), before);
    done = true;
    // The audio thread uses the audition by reference, so it has to finish before the audition is
    // destroyed.
    audio.join();
    a.reset();
}

TEST (AuditionThread, DestructionWaitsOnlyForTheClipBeingRendered)
{
    for (int round = 0; round < 3; ++round)
    {
        auto a = std::make_unique<Audition>();
        a->startThread (juce::Thread::Priority::high);
        const auto take = sungTake (44100.0, 2.0, 0.1, 1.5, 220.0);
        a->request (take.analysis, take.audio, take.rate);
        NoteEdit edit;
        edit.cents = 100.0;
        a->startNote (0, edit);
        // The waits of 0, 5 and 10 ms let destruction meet the thread at different stages of its
        // work. Nothing is asserted; a hang or a crash is the failure.
        std::this_thread::sleep_for (std::chrono::milliseconds (round * 5));
        a.reset(); // returns once the running render is done
    }
    // An idle thread does not wait out its 0.2 s sleep either: it is woken.
    auto idle = std::make_unique<Audition>();
    idle->startThread (juce::Thread::Priority::high);
    // Gives the thread time to reach its sleep before it is destroyed.
    std::this_thread::sleep_for (std::chrono::milliseconds (10));
    idle.reset();
}
