#include <gtest/gtest.h>

#include "core/RetunerTestAccess.h"
#include "core/Settings.h"
#include "processor/VelmoraVocalProcessor.h"
#include "retune/RetuneFixtures.h"
#include "retune/ScaleCodes.h"

#include <thread>

namespace
{
constexpr auto note = retune_fixtures::noteAt;

std::shared_ptr<AnalysisResult> resultWith (std::vector<Note> notes, double start, juce::String name = "take.wav")
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->notes = std::move (notes);
    r->startTime = start;
    r->duration = 10.0;
    r->name = name;
    return r;
}

NoteEdit centsEdit (double cents)
{
    NoteEdit e;
    e.cents = cents;
    return e;
}

void pumpMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

// Publishes r as a fresh analysis and lets the processor adopt it.
void adopt (VelmoraVocalProcessor& p, std::shared_ptr<AnalysisResult> r)
{
    {
        std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = std::move (r);
    }
    p.adoptAnalysis();
}
} // namespace

TEST (CarryKeptEdits, PicksTheBestOverlappingNoteOfSimilarPitch)
{
    using Kept = VelmoraVocalProcessor::KeptEdit;
    auto r = resultWith ({ note (1.0, 1.0, 60.0), note (2.0, 1.0, 62.0), note (3.0, 0.2, 64.0) }, 0.0);

    const std::vector<Kept> kept {
        { 1.1, 2.1, 60.3, centsEdit (10) },  // overlaps note 0 by 0.9: lands there
        { 1.0, 2.0, 60.0, centsEdit (20) },  // note 0 is taken: dropped (note 1 overlaps 0)
        { 2.0, 3.0, 63.2, centsEdit (30) },  // note 1 is 1.2 semitones away: dropped
        { 2.95, 3.05, 64.0, centsEdit (40) }, // overlap 0.05 of the shorter 0.1: half, lands on note 2
    };
    const auto carried = carryKeptEdits (kept, 0.0, *r);
    ASSERT_EQ (carried.size(), 2u);
    EXPECT_EQ (carried.at (0).cents, 10.0);
    EXPECT_EQ (carried.at (2).cents, 40.0);
}

TEST (CarryKeptEdits, CurvesFollowAMovedTake)
{
    VelmoraVocalProcessor::KeptEdit k { 1.0, 2.0, 60.0, {} };
    k.edit.penLine = { 60.0f, 61.0f };
    k.edit.penFirstFrame = 100;
    k.edit.speedFirstFrame = 50;

    // The new analysis starts 0.25 s later: the same audio now sits 0.25 s
    // earlier on its own axis.
    auto r = resultWith ({ note (0.75, 1.0, 60.0) }, 0.25);
    const auto carried = carryKeptEdits ({ k }, 0.0, *r);
    ASSERT_EQ (carried.size(), 1u);
    EXPECT_EQ (carried.at (0).penFirstFrame, 75);
    EXPECT_EQ (carried.at (0).speedFirstFrame, 25);
    EXPECT_EQ (carried.at (0).penLine, k.edit.penLine);
}

TEST (ResultAdoption, AFreshResultGoesToTheRetunerAndTheAudition)
{
    VelmoraVocalProcessor p;
    p.standalone = true;
    p.takeAudio0 = std::make_shared<std::vector<float>> (44100, 0.1f);
    p.takeRate = 44100.0;

    auto r = resultWith ({ note (1.0, 1.0, 60.0) }, 0.0);
    adopt (p, r);
    EXPECT_EQ (p.resultInPlay, r);
    EXPECT_TRUE (p.resetRequest.load());
    EXPECT_EQ (p.retuner->analysis(), r);
    EXPECT_EQ (p.retuner->audio(), p.takeAudio0);
    EXPECT_EQ (p.audition->requestedAnalysis(), r);
    EXPECT_TRUE (p.takeComplete.load());

    // Adopting the result in play again changes nothing.
    p.resetRequest = false;
    adopt (p, r);
    EXPECT_FALSE (p.resetRequest.load());

    // No result empties the retuner and the audition.
    adopt (p, nullptr);
    EXPECT_EQ (p.retuner->analysis(), nullptr);
    EXPECT_EQ (p.audition->requestedAnalysis(), nullptr);
}

TEST (ResultAdoption, EditsAndHarmoniesFollowAReanalysedMovedTake)
{
    VelmoraVocalProcessor p;
    p.standalone = true;
    p.takeAudio0 = std::make_shared<std::vector<float>> (4410, 0.0f);

    auto first = resultWith ({ note (1.0, 1.0, 60.0), note (3.0, 1.0, 65.0) }, 0.0);
    adopt (p, first);
    p.retuner->post ({ { 1, centsEdit (50) } });

    HarmonyVoice voice;
    voice.ranges = { { 1.0, 2.0 } };
    voice.intervalOverrides = { { 1000, 3 } };
    voice.removed = { 3000 };
    p.harmonies = { voice };
    const auto generation = p.editGeneration.load();

    p.keepEdits();
    auto moved = resultWith ({ note (0.75, 1.0, 60.0), note (2.75, 1.0, 65.2) }, 0.25);
    adopt (p, moved);

    ASSERT_EQ (p.retuner->currentEdits().size(), 1u);
    EXPECT_EQ (p.retuner->currentEdits().at (1).cents, 50.0);
    EXPECT_TRUE (p.keptEdits.empty());
    EXPECT_DOUBLE_EQ (p.harmonies[0].ranges[0].first, 0.75);
    EXPECT_EQ (p.harmonies[0].intervalOverrides.count (750), 1u);
    EXPECT_EQ (p.harmonies[0].removed.count (2750), 1u);
    EXPECT_EQ (p.editGeneration, generation + 1);
}

TEST (ResultAdoption, RepublishedNotesKeepTheirEditsAndId)
{
    VelmoraVocalProcessor p;
    p.standalone = true;
    p.takeAudio0 = std::make_shared<std::vector<float>> (4410, 0.0f);
    auto r = resultWith ({ note (1.0, 1.0, 60.0) }, 0.0);
    adopt (p, r);

    auto changed = std::make_shared<AnalysisResult> (*r);
    changed->notes[0].pitch = 61.0;
    changed->edited = true;
    p.publishNotes (changed, nullptr, { { 0, centsEdit (-20) } });
    pumpMessages();

    // The take's pictures may arrive meanwhile and republish a copy of the
    // same notes, so the notes are compared, not the object.
    ASSERT_NE (p.retuner->analysis(), nullptr);
    EXPECT_EQ (p.retuner->analysis()->id, changed->id);
    EXPECT_EQ (p.retuner->analysis()->notes[0].pitch, 61.0);
    EXPECT_TRUE (p.retuner->analysis()->edited);
    EXPECT_EQ (p.retuner->currentEdits().at (0).cents, -20.0);
    EXPECT_FALSE (p.republishPending);
}

TEST (ResultAdoption, ScaleFollowsTheKeyOfANewTakeOnly)
{
    Settings::instance().set ("newScaleFromKey", true);
    VelmoraVocalProcessor p;
    p.standalone = true;

    auto r = resultWith ({ note (1.0, 1.0, 60.0) }, 0.0, "a.wav");
    r->key = { 9, true, true }; // A minor
    adopt (p, r);
    EXPECT_EQ (p.userKey.load(), 21);
    EXPECT_EQ (p.currentKey(), 21);

    p.userKey = 4;
    auto again = resultWith ({ note (1.0, 1.0, 60.0) }, 0.0, "a.wav");
    again->key = { 2, false, true };
    adopt (p, again);
    EXPECT_EQ (p.userKey.load(), 4);

    p.userKey = -1;
    EXPECT_EQ (p.currentKey(), 2); // the analysis' key
    p.userKey = kScaleMaskBit | 0xAB5; // a scale of its own: the harmony keeps the analysis' key
    EXPECT_EQ (p.currentKey(), 2);
    Settings::instance().set ("newScaleFromKey", false);
}

// The message thread adopts results and the lead publishes renders of them
// while an offline render runs its blocks on the host's render thread,
// which publishes the edited notes itself: the two threads meet only in
// atomics and locked snapshots (ThreadSanitizer watches this test).
TEST (ResultAdoption, AnOfflineRenderPublishesWhileResultsAreAdopted)
{
    VelmoraVocalProcessor p;
    p.prepareToPlay (44100.0, 256);
    p.setNonRealtime (true);
    p.bounceWaitLimitMs = 0; // the offline render does not wait for the lead's renders

    std::vector<std::shared_ptr<AnalysisResult>> results;
    for (double pitch : { 60.0, 62.0 })
    {
        results.push_back (resultWith ({ note (0.2, 0.3, pitch) }, 0.0));
        results.back()->duration = 0.5;
    }

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread render ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            ++blocks;
        }
    });

    std::shared_ptr<Retuned> made;
    for (int i = 0; i < 60 || blocks.load() < 60; ++i)
    {
        const auto& r = results[(size_t) i % 2];
        adopt (p, r);
        made = makeRetuned();
        made->madeFrom = r;
        made->edits = { { 0, centsEdit (200.0) } };
        RetunerTestAccess::publish (*p.retuner, made);
    }
    done = true;
    render.join();

    // The lead's own render of the last adoption (no edits) may have come
    // after the last stand-in: once it is done, the stand-in is the newest.
    for (int i = 0; i < 5000 && p.retuner->rendering.load(); ++i)
        juce::Thread::sleep (1);
    RetunerTestAccess::publish (*p.retuner, made);

    EXPECT_FALSE (p.listening.load());
    p.publishEditedNotes(); // whatever the render thread left, the newest is installed now
    ASSERT_NE (p.editedNotes, nullptr);
    const auto& sung = p.resultInPlay->notes[0];
    EXPECT_EQ (p.editedNotes->notes[0].midiNote, sung.midiNote + 2);
}
