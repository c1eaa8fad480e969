/*
 * Lays clip lists into a plugin's take and checks what ends up there: the audio, the spans counted
 * as heard, and whether an analysis is queued. A list written through FakeDevice is picked up by
 * tickAndLay, which mixes the clips into takeCapture, sets laidLinkSpan and either queues a
 * transcription job or keeps the take as it was. A queued job leaves its clips' signature in
 * pendingLinkDigest until adoptAnalysis makes it linkDigest. The last test skips the list and
 * hands finished or failed layouts straight to linkTakeLaid and linkLayFailed.
 */
#include <gtest/gtest.h>

#include "LinkFixtures.h"
#include "link/LayLinkTake.h"
#include "link/LinkClipList.h"

using namespace linktest;

namespace
{
constexpr double kRate = 44100.0;

// Rounds to the nearest sample, so 4 s is sample 176400 even if the product falls a hair short of
// it.
juce::int64 at (double seconds) { return std::llrint (seconds * kRate); }

std::vector<float> constant (double seconds, double rate, float value)
{
    return std::vector<float> ((size_t) std::llrint (seconds * rate), value);
}

// The clips a list names, as the link reads them.
std::vector<LinkClip> clipsOf (const juce::String& json)
{
    juce::MemoryBlock bytes (json.toRawUTF8(), json.getNumBytesAsUTF8());
    return linkClipsOf (linkfiles::parseJson (bytes)).clips;
}

// Each call takes a fresh id, so two results over the same span still count as different analyses.
// The "analysed anew" case below rests on that.
std::shared_ptr<AnalysisResult> resultOf (double start, double duration)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->startTime = start;
    r->duration = duration;
    return r;
}

// The current result is swapped under the analysis mutex that guards it.
void publish (VelmoraVocalProcessor& p, std::shared_ptr<AnalysisResult> r)
{
    const std::lock_guard<std::mutex> lock (p.analysis.mutex);
    p.analysis.currentResult = std::move (r);
}
} // namespace

// At 120 bpm beats 8 to 16 are 4 to 8 s, which at 44100 Hz is samples 176400 to 352800. The file
// is 8 s long and the marker 0, so its first 4 s are the ones laid.
TEST (LayLinkTake, AClipAtAnotherRateIsResampledIntoItsPlaceAndTranscribed)
{
    LinkedPlugin plugin;
    auto& p = plugin.p;
    FakeDevice device;
    std::vector<float> tone (8 * 48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) i / 48000.0);
    const auto file = writeWav (scratch ("lay-rate").getChildFile ("mono48.wav"), { tone }, 48000.0);
    device.writeClipList (p.linkId, clipListJson (120, { clipJson (file, 8, 16) })); // 4 .. 8 s

    const auto before = logLength();
    plugin.tickAndLay();
    EXPECT_EQ (p.laidLinkSpan, (std::pair<juce::int64, juce::int64> { 176400, 352800 }));
    EXPECT_EQ (p.takeCapture.heardFrom(), 176400);
    EXPECT_EQ (p.takeCapture.heardTo(), 352800);

    const auto expected = resampled (tone, 48000.0, kRate);
    float worst = 0.0f, side = 0.0f;
    // Every 97th sample is compared, about 1800 over the 4 s. Index k counts from the clip's start
    // in the resampled file and is offset by 176400 in the take.
    for (juce::int64 k = 0; k < at (4.0); k += 97)
    {
        worst = std::max (worst, std::abs (p.takeCapture.takeSampleAt (176400 + k) - expected[(size_t) k]));
        // Channel 1 holds the side signal. A mono file has none, so it must be exactly zero and
        // not merely small.
        side = std::max (side, std::abs (p.takeCapture.sampleAt (1, 176400 + k)));
    }
    EXPECT_LT (worst, 1e-6f);
    EXPECT_EQ (side, 0.0f);
    EXPECT_TRUE (p.capturedSpan (4.0, 8.0));
    EXPECT_FALSE (p.capturedSpan (3.5, 4.0));

    EXPECT_TRUE (logSince (before).contains ("Velmora Link: 4.00..8.00 s laid as heard; transcribing"));
    const auto job = plugin.takeQueuedJob();
    ASSERT_NE (job, nullptr);
    EXPECT_DOUBLE_EQ (job->startTime, 4.0);
    EXPECT_EQ (job->samples->size(), (size_t) at (4.0));
    // A SHA-256 in hex is 64 characters. It stays pending because no analysis has been adopted
    // yet.
    EXPECT_EQ (p.pendingLinkDigest.length(), 64);
}

// Mid is half the sum of left and right, side half their difference: 0.1 and -0.1 give mid 0 and
// side 0.1, while 0.2 on both gives mid 0.2 and side 0. The last clip's marker is 100 s into a 2 s
// file, so nothing is there to read.
TEST (LayLinkTake, OverlapsAddUpStereoFilesGiveMidAndSideAndMarkersPastTheEndLaySilence)
{
    LinkedPlugin plugin;
    auto& p = plugin.p;
    FakeDevice device;
    const auto folder = scratch ("lay-mix");
    const auto quarter = writeWav (folder.getChildFile ("quarter.wav"), { constant (2.0, kRate, 0.25f) }, kRate);
    const auto same = writeWav (folder.getChildFile ("same.wav"), { constant (1.0, kRate, 0.2f), constant (1.0, kRate, 0.2f) }, kRate);
    const auto inverted = writeWav (folder.getChildFile ("inverted.wav"), { constant (1.0, kRate, 0.1f), constant (1.0, kRate, -0.1f) }, kRate);
    // At 60 bpm a beat is a second.
    device.writeClipList (p.linkId, clipListJson (60, { clipJson (quarter, 0, 2), clipJson (quarter, 1, 3), clipJson (inverted, 4, 5),
                                                        clipJson (same, 5, 6), clipJson (quarter, 7, 8, 100) }));
    plugin.tickAndLay();

    struct Probe
    {
        double time;
        float mid, side;
    };
    // Each probe sits half a second inside its clip or gap, away from the edges. At 1.5 s two
    // clips of 0.25 overlap and add up to 0.5.
    for (const auto& probe : { Probe { 0.5, 0.25f, 0.0f }, Probe { 1.5, 0.5f, 0.0f }, Probe { 2.5, 0.25f, 0.0f },
                               Probe { 3.5, 0.0f, 0.0f }, Probe { 4.5, 0.0f, 0.1f }, Probe { 5.5, 0.2f, 0.0f },
                               Probe { 7.5, 0.0f, 0.0f } })
    {
        EXPECT_NEAR (p.takeCapture.takeSampleAt (at (probe.time)), probe.mid, 1e-6f) << probe.time;
        EXPECT_NEAR (p.takeCapture.sampleAt (1, at (probe.time)), probe.side, 1e-6f) << probe.time;
    }
    // The gap between clips is not heard.
    EXPECT_TRUE (p.capturedSpan (0.0, 3.0));
    EXPECT_FALSE (p.capturedSpan (3.2, 3.8));
}

TEST (LayLinkTake, ALaterLayoutZeroesTheSpanLaidBefore)
{
    LinkedPlugin plugin;
    auto& p = plugin.p;
    FakeDevice device;
    const auto quarter = writeWav (scratch ("lay-again").getChildFile ("quarter.wav"), { constant (4.0, kRate, 0.25f) }, kRate);
    device.writeClipList (p.linkId, clipListJson (60, { clipJson (quarter, 0, 4) }));
    plugin.tickAndLay();
    EXPECT_FLOAT_EQ (p.takeCapture.takeSampleAt (at (3.0)), 0.25f);

    // The second list covers only 1 to 2 s of the 0 to 4 s laid first. Samples on both sides must
    // go back to zero, or old audio would remain beside the new clip.
    device.writeClipList (p.linkId, clipListJson (60, { clipJson (quarter, 1, 2) }));
    plugin.tickAndLay();
    EXPECT_EQ (p.takeCapture.takeSampleAt (at (0.5)), 0.0f);
    EXPECT_FLOAT_EQ (p.takeCapture.takeSampleAt (at (1.5)), 0.25f);
    EXPECT_EQ (p.takeCapture.takeSampleAt (at (3.0)), 0.0f);
    EXPECT_EQ (p.laidLinkSpan, (std::pair<juce::int64, juce::int64> { at (1.0), at (2.0) }));
}

// The take is kept only when the signature matches the saved one, the current result is the one it
// was saved with, and no analysis is running. Each case after the first breaks one of these.
TEST (LayLinkTake, TheSameClipsUnderTheRestoredAnalysisKeepTheTakeAndAnythingElseIsTranscribed)
{
    const auto quarter = writeWav (scratch ("lay-keep").getChildFile ("quarter.wav"), { constant (4.0, kRate, 0.25f) }, kRate);
    const auto list = clipListJson (60, { clipJson (quarter, 1, 3) });
    // The signature takes in the file's size and modification time, so the wav must not be written
    // again before the cases have run.
    const auto signature = linkClipSignature (60.0, clipsOf (list));
    const juce::String kept = "Velmora Link: 1.00..3.00 s laid as heard; the same clips as saved, the take kept as it was";
    const juce::String transcribing = "laid as heard; transcribing";

    struct Case
    {
        const char* what;
        juce::String list;
        bool sameResult = true, busy = false;
        bool keeps;
    };
    // Beats 2 to 6 at 120 bpm are 1 to 3 s, the same place as beats 1 to 3 at 60. In that case
    // only the tempo tells the signatures apart.
    const std::vector<Case> cases {
        { "the same clips", list, true, false, true },
        { "a moved clip", clipListJson (60, { clipJson (quarter, 1.5, 3) }), true, false, false },
        { "another tempo", clipListJson (120, { clipJson (quarter, 2, 6) }), true, false, false },
        { "analysed anew since the restore", list, false, false, false },
        { "an analysis running", list, true, true, false },
    };
    for (const auto& c : cases)
    {
        LinkedPlugin plugin;
        auto& p = plugin.p;
        FakeDevice device;
        const auto restored = resultOf (1.0, 2.0);
        // The replacement has the same start and duration as the restored result, so only its id
        // can give it away.
        publish (p, c.sameResult ? restored : resultOf (1.0, 2.0));
        p.linkDigestResult = restored->id;
        p.linkDigest = signature;
        p.analysis.busy = c.busy;
        device.writeClipList (p.linkId, c.list);

        const auto before = logLength();
        plugin.tickAndLay();
        const auto log = logSince (before);
        EXPECT_EQ (log.contains (kept), c.keeps) << c.what;
        EXPECT_EQ (log.contains (transcribing), ! c.keeps) << c.what;
        EXPECT_EQ (plugin.takeQueuedJob() != nullptr, ! c.keeps) << c.what;
        EXPECT_EQ (p.pendingLinkDigest.isEmpty(), c.keeps) << c.what;
        // The flag was raised by hand with no analysis behind it, so it is lowered by hand before
        // the plugin goes out of scope.
        p.analysis.busy = false;
    }

    // Once the new analysis is adopted, its clips' signature is the saved one.
    LinkedPlugin plugin;
    auto& p = plugin.p;
    FakeDevice device;
    device.writeClipList (p.linkId, list);
    plugin.tickAndLay();
    ASSERT_EQ (p.pendingLinkDigest, signature);
    // The published result stands in for the queued job's analysis having finished; adopting it
    // moves the pending signature into linkDigest and clears the pending one.
    publish (p, resultOf (1.0, 2.0));
    p.adoptAnalysis();
    EXPECT_EQ (p.linkDigest, signature);
    EXPECT_TRUE (p.pendingLinkDigest.isEmpty());
}

TEST (LayLinkTake, ClipsHoursApartLayOnlyWhatTheyCoverAtTheirPlaces)
{
    constexpr double rate = 8000.0; // a low rate keeps the 3-hour span small
    LinkedPlugin plugin (rate);
    auto& p = plugin.p;
    FakeDevice device;
    // Left 0.25 and right 0.05 give mid 0.15 and side 0.1, the values probed below.
    const auto second = writeWav (scratch ("lay-apart").getChildFile ("second.wav"),
                                  { constant (1.0, rate, 0.25f), constant (1.0, rate, 0.05f) }, rate);
    // At 60 bpm a beat is a second: one clip at 0 s, one near the end of the 3 hours.
    device.writeClipList (p.linkId, clipListJson (60, { clipJson (second, 0, 1), clipJson (second, 10790, 10791) }));
    plugin.tickAndLay();

    // The take keeps its timeline: both clips at their places, heard there.
    const auto end = std::llrint (10791 * rate);
    EXPECT_EQ (p.laidLinkSpan, (std::pair<juce::int64, juce::int64> { 0, end }));
    EXPECT_EQ (p.takeCapture.heardFrom(), 0);
    EXPECT_EQ (p.takeCapture.heardTo(), end);
    for (const double t : { 0.5, 10790.5 })
    {
        EXPECT_NEAR (p.takeCapture.takeSampleAt (std::llrint (t * rate)), 0.15f, 1e-6f) << t;
        EXPECT_NEAR (p.takeCapture.sampleAt (1, std::llrint (t * rate)), 0.1f, 1e-6f) << t;
    }

    // No chunk is made for the hours between (the first two are the
    // capture's own, ahead of the playhead at 0).
    int between = 0;
    // The last chunk is left out of the count because the second clip lies in it; it is checked on
    // its own after the loop.
    for (int k = 2; k < TakeChunks::numChunks - 1; ++k)
        between += p.takeCapture.chunks().chunk (0, k) != nullptr ? 1 : 0;
    EXPECT_EQ (between, 0);
    EXPECT_NE (p.takeCapture.chunks().chunk (0, TakeChunks::numChunks - 1), nullptr);

    // The analysis takes the run sung last, as it does for a long capture.
    const auto job = plugin.takeQueuedJob();
    ASSERT_NE (job, nullptr);
    EXPECT_DOUBLE_EQ (job->startTime, 10790.0);
    // One second at 8000 Hz is 8000 samples. This must stop the test on a mismatch, since sample
    // 4000 is read next.
    ASSERT_EQ (job->samples->size(), (size_t) rate);
    EXPECT_NEAR ((*job->samples)[4000], 0.15f, 1e-6f);
}

TEST (LayLinkTake, ALaidTakeIsDroppedWhenTheRateChangedTheStoreIsMissingOrTheProcessorWent)
{
    // Builds by hand the result a laying job would deliver: 1000 samples heard from sample 0,
    // marked with the rate they were laid at.
    const auto laidAt = [] (VelmoraVocalProcessor& p, double rate)
    {
        LaidTake laid;
        laid.processor = &p;
        laid.aliveFlag = p.aliveFlag;
        laid.mid = std::make_shared<std::vector<float>> (1000, 0.5f);
        laid.length = 1000;
        laid.startSample = 0;
        laid.spans = { { 0, 1000 } };
        laid.sampleRate = rate;
        return laid;
    };

    // The plugin runs at 44100 Hz and the take was laid at 48000, so its sample positions no
    // longer fit. The zeroed file time makes the next poll read the list again.
    LinkedPlugin moved;
    moved.p.linkBusy = true;
    moved.p.linkFileTime = 5;
    auto laid = laidAt (moved.p, 48000.0);
    linkTakeLaid (laid);
    EXPECT_FALSE (moved.p.linkBusy);
    EXPECT_EQ (moved.p.linkFileTime, 0); // laid again at the new rate
    EXPECT_EQ (moved.p.laidLinkSpan.first, -1);

    // A rate of 0 means the plugin was never prepared, so there is no store to lay into. The link
    // is freed, but the file time stays at 5, unlike after a rate change.
    LinkedPlugin unprepared (0.0);
    unprepared.p.linkBusy = true;
    unprepared.p.linkFileTime = 5;
    laid = laidAt (unprepared.p, kRate);
    linkTakeLaid (laid);
    EXPECT_FALSE (unprepared.p.linkBusy);
    EXPECT_EQ (unprepared.p.linkFileTime, 5);
    EXPECT_EQ (unprepared.p.laidLinkSpan.first, -1);

    LinkedPlugin failed;
    failed.p.linkBusy = true;
    linkLayFailed (&failed.p, failed.p.aliveFlag);
    EXPECT_FALSE (failed.p.linkBusy);

    // A processor that went: its messages touch nothing.
    laid.processor = nullptr;
    laid.aliveFlag = std::make_shared<std::atomic<bool>> (false);
    linkTakeLaid (laid);
    linkLayFailed (nullptr, laid.aliveFlag);
}
