/*
 * Checks what a processor does to the state it shares with the rest of the process as it is built
 * and destroyed: the instance registry, the update checker, the folder migration and the settings.
 * Construction registers the instance and reads the settings; destruction unregisters it, and
 * listeners hear of both. Notices that cannot be delivered at once wait for the message loop, so
 * some tests must pump it before they look. Two free functions, for track names and sample rates,
 * are checked with tables and small buffers.
 */
#include <gtest/gtest.h>

#include "core/PlatformFolders.h"
#include "core/Settings.h"
#include "core/Updater.h"
#include "processor/Instances.h"
#include "processor/VelmoraVocalProcessor.h"

#include <thread>

namespace
{
struct RecordingListener final : Instances::Listener
{
    // Keeps the notices in order of arrival. The pointer of a removed processor serves only for
    // comparison, as the object may be gone by then.
    std::vector<std::pair<std::string, VelmoraVocalProcessor*>> calls;
    void instancesChanged() override { calls.emplace_back ("changed", nullptr); }
    void instanceRemoved (VelmoraVocalProcessor* p) override { calls.emplace_back ("removed", p); }
};

void pumpMessages (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace

TEST (TrackName, DropsTrackNumbersAndLongIds)
{
    // A leading number in angle brackets goes, and so does a trailing bracket holding a long hex
    // id, with or without dashes. Empty or lettered angle brackets, a short id and a non-hex digit
    // leave the name alone, and so does an id with no name before it.
    const std::pair<const char*, const char*> cases[] = {
        { "<7> Vox", "Vox" },
        { "  <12>Lead  ", "Lead" },
        { "<> Vox", "<> Vox" },
        { "<a> Vox", "<a> Vox" },
        { "Vox [0123456789abcdef0123456789ABCDEF]", "Vox" },
        { "Vox [0123-4567-89ab-cdef-0123-4567-89ab]", "Vox" },
        { "Vox [1234]", "Vox [1234]" },
        { "[0123456789abcdef0123456789abcdef]", "[0123456789abcdef0123456789abcdef]" },
        { "Vox [0123456789abcdef0123456789abcdeg]", "Vox [0123456789abcdef0123456789abcdeg]" },
    };
    for (const auto& [given, kept] : cases)
        EXPECT_EQ (cleanTrackName (given), juce::String (kept)) << given;

    VelmoraVocalProcessor p;
    juce::AudioProcessor::TrackProperties named;
    named.name = "<3> Backing";
    p.updateTrackProperties (named);
    EXPECT_EQ (p.trackName, "Backing");
    p.updateTrackProperties ({}); // no name: keeps the previous one
    EXPECT_EQ (p.trackName, "Backing");
}

TEST (ProcessorLifecycle, RegistersAndNotifiesInOrderOnTheMessageThread)
{
    RecordingListener listener;
    Instances::get().addListener (&listener);

    auto first = std::make_unique<VelmoraVocalProcessor>();
    auto second = std::make_unique<VelmoraVocalProcessor>();
    EXPECT_EQ (Instances::get().all(), (std::vector<VelmoraVocalProcessor*> { first.get(), second.get() }));
    EXPECT_NE (first->instanceId, second->instanceId);
    EXPECT_EQ (first->instanceId.length(), 32);
    EXPECT_TRUE (first->instanceId.containsOnly ("0123456789abcdef"));

    auto* gone = first.get();
    first.reset();
    // Two constructions give two "changed"; the one destruction gives "removed", then "changed".
    // No messages are pumped, so on this thread the notices must come directly.
    ASSERT_EQ (listener.calls.size(), 4u);
    EXPECT_EQ (listener.calls[0].first, "changed");
    EXPECT_EQ (listener.calls[1].first, "changed");
    EXPECT_EQ (listener.calls[2], std::make_pair (std::string ("removed"), gone));
    EXPECT_EQ (listener.calls[3].first, "changed");
    EXPECT_EQ (Instances::get().all(), (std::vector<VelmoraVocalProcessor*> { second.get() }));

    second.reset();
    // The listener lives on this test's stack while the registry is shared, so it has to be taken
    // off before the test returns.
    Instances::get().removeListener (&listener);
}

TEST (ProcessorLifecycle, DestructionOffTheMessageThreadWithTheMessageThreadBlocked)
{
    RecordingListener listener;
    Instances::get().addListener (&listener);
    auto processor = std::make_unique<VelmoraVocalProcessor>();
    auto* gone = processor.get();
    // Forgets the notice from the construction, so that the count below covers the destruction
    // alone.
    listener.calls.clear();

    // This (the message) thread is blocked in join() while another destroys.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::thread other ([&] { processor.reset(); });
    other.join();
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;

    // The lower bound shows that the destructor really waited for the blocked message thread
    // before it gave up; two waits in a row would take about 4 s and break the upper one.
    EXPECT_GE (took, 1900.0);
    EXPECT_LT (took, 3500.0); // one 2 s wait, not two
    // The registry must already be empty here, although no notice has been delivered yet.
    EXPECT_TRUE (Instances::get().all().empty());

    // The notices still arrive once the message thread runs again, in order.
    pumpMessages (100);
    ASSERT_EQ (listener.calls.size(), 2u);
    EXPECT_EQ (listener.calls[0], std::make_pair (std::string ("removed"), gone));
    EXPECT_EQ (listener.calls[1].first, "changed");
    Instances::get().removeListener (&listener);
}

TEST (ProcessorLifecycle, TheLastProcessorStopsTheUpdateChecker)
{
    // The checker is one object for the whole process and is started here by hand, so the test
    // shows only who stops it: a goes while b still lives, and the thread must survive that.
    auto& updater = Updater::instance();
    updater.startThread();
    auto a = std::make_unique<VelmoraVocalProcessor>();
    auto b = std::make_unique<VelmoraVocalProcessor>();

    a.reset();
    EXPECT_TRUE (updater.isThreadRunning());
    b.reset();
    EXPECT_FALSE (updater.isThreadRunning());
}

TEST (ProcessorLifecycle, MigratesOncePerProcess)
{
    // Makes sure that the migration has run before the old folder is created, even when this test
    // runs alone.
    auto first = std::make_unique<VelmoraVocalProcessor>();

    // An earlier product's folder appearing later is left alone by a second
    // processor: the migration ran once, with the first.
    const auto old = userDataFolder().getChildFile ("Oskel Voice");
    const auto now = userDataFolder().getChildFile ("Velmora Vocal");
    // Clears the target first; a folder left from before would make the last check fail without
    // any migration.
    now.deleteRecursively();
    ASSERT_TRUE (old.createDirectory());
    auto second = std::make_unique<VelmoraVocalProcessor>();
    EXPECT_TRUE (old.isDirectory());
    EXPECT_FALSE (now.exists());
}

TEST (ProcessorLifecycle, ReadsItsDefaultsAndAuditionSettings)
{
    // Set before the processor exists, because the values are expected right after construction,
    // with no messages pumped.
    Settings::instance().set ("midiBend", true);
    Settings::instance().set ("auditionDb", -6.0);
    VelmoraVocalProcessor p;
    EXPECT_TRUE (p.midiBend.load());
    EXPECT_FALSE (p.midiSnap.load());
    EXPECT_TRUE (p.midiVelocity.load());
    EXPECT_TRUE (p.newFollow.load());
    // -6 dB as a linear gain: 10^(-6/20) = 0.501187.
    EXPECT_NEAR (p.audition->gain.load(), 0.501187f, 1e-5f);
    EXPECT_TRUE (p.analysis.isThreadRunning());
    EXPECT_TRUE (p.retuner->isThreadRunning());
    EXPECT_TRUE (p.audition->isThreadRunning());
    EXPECT_FALSE (p.liveLine.isThreadRunning());

    // A later change reaches the processor through the change message.
    Settings::instance().set ("auditionHold", false);
    // Without this the change message would stay in the queue and hold would not have been
    // updated.
    pumpMessages (50);
    EXPECT_FALSE (p.audition->hold.load());
}

TEST (ProcessorLifecycle, KeepsAStoredAuditionLevelWithinItsRange)
{
    // The settings sheet offers -24 ... +6 dB; another version or a hand
    // may have stored anything.
    const std::pair<const char*, float> cases[] = {
        { "-3", 0.707946f }, { "12", 1.995262f }, { "-40", 0.063096f },
        { "nan", 1.0f },     { "inf", 1.0f },     { "-inf", 1.0f },
    };
    // Finite values are clamped: 12 becomes +6 dB, 10^(6/20) = 1.995262, and -40 becomes -24 dB,
    // 0.063096. NaN and both infinities fall back to 0 dB, gain 1, and not to the nearer end.
    for (const auto& [stored, gain] : cases)
    {
        Settings::instance().set ("auditionDb", stored);
        VelmoraVocalProcessor p;
        EXPECT_NEAR (p.audition->gain.load(), gain, 1e-5f) << stored;
    }
    // The settings outlive the test, so the last stored "-inf" is replaced.
    Settings::instance().set ("auditionDb", 0.0);
}

TEST (Resampled, CopiesUnlessBothRatesAreKnownAndDiffer)
{
    const std::vector<float> samples { 0.1f, 0.2f, 0.3f, 0.4f };
    // A rate of 0 counts as unknown, on either side, and the samples come back unchanged.
    EXPECT_EQ (resampled (samples, 0.0, 48000.0), samples);
    EXPECT_EQ (resampled (samples, 44100.0, 44100.0), samples);
    EXPECT_EQ (resampled (samples, 44100.0, 0.0), samples);
    // One second stays one second: 44100 samples at 44.1 kHz become 48000 at 48 kHz.
    EXPECT_EQ (resampled (std::vector<float> (44100, 0.0f), 44100.0, 48000.0).size(), 48000u);
}
