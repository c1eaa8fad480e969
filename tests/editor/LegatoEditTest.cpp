// A note moved on a take sung legato, from the roll to the exported sound:
// only the note dragged is sung elsewhere; its neighbours, sung in the same
// breath, come out as they went in.

#include "../PumpUntil.h"
#include "../retune/RetuneFixtures.h"
#include "SungTakes.h"
#include "WidgetTesting.h"
#include "core/SnapshotLock.h"
#include "editor/StandaloneExports.h"

namespace
{
/** The pitch in cents of the strongest partial near midi in the middle of a
    note (away from its glides). */
double centsOfNote (const std::vector<float>& x, double rate, const Note& note, double midi)
{
    const auto first = (size_t) ((note.start + 0.12) * rate);
    const auto count = (size_t) ((note.duration - 0.2) * rate);
    const double hz = retune_fixtures::hzOf (midi);
    return 1200.0 * std::log2 (retune_fixtures::peakHz (x, rate, first, count, hz * 0.9, hz * 1.1) / 440.0);
}

struct LegatoEdit : SungTrackEditor
{
    LegatoEdit()
    {
        {
            SnapshotWriteLock lock (p.snapshotLock);
            p.takeAudio0 = std::make_shared<std::vector<float>> (take.audio);
            p.takeRate = take.rate;
        }
        publish (take.result);
        tick();
    }

    LegatoSungTake take = legatoSungTake();
};
} // namespace

TEST_F (LegatoEdit, AMovedNoteIsTheOnlyOneSungElsewhereInTheExport)
{
    auto& view = editor->noteView;
    ASSERT_EQ (view.analysis, take.result);
    ASSERT_TRUE (pumpUntil ([&] { return p.retuner->isCurrent(); }, 30000));

    // The F4 dragged up two semitones.
    const auto& moved = take.result->notes[3];
    const juce::Point<float> from { (float) view.timeToX (take.result->startTime + moved.start + moved.duration * 0.5),
                                    (float) view.pitchToY (moved.midiNote + 0.5) };
    const auto to = from - juce::Point<float> (0.0f, 2.0f * (float) (view.pitchToY (60.0) - view.pitchToY (61.0)));
    const juce::ModifierKeys pressed (juce::ModifierKeys::leftButtonModifier);
    view.mouseDown (mouseAt (view, from, pressed, from));
    view.mouseDrag (mouseAt (view, to, pressed, from));
    view.mouseUp (mouseAt (view, to, pressed, from));
    const auto edits = p.retuner->currentEdits();
    ASSERT_EQ (edits.size(), 1u);
    ASSERT_EQ (edits.count (3), 1u);
    const double cents = edits.at (3).cents;
    EXPECT_NEAR (cents, 200.0, 1e-9);
    ASSERT_TRUE (pumpUntil ([&] { return p.retuner->isCurrent(); }, 60000));

    juce::AudioBuffer<float> sung;
    double rate = 0.0;
    ASSERT_TRUE (renderTrackForExport (p, sung, rate));
    ASSERT_EQ (rate, take.rate);
    const std::vector<float> exported (sung.getReadPointer (0), sung.getReadPointer (0) + sung.getNumSamples());
    for (size_t i = 0; i < take.result->notes.size(); ++i)
    {
        const auto& note = take.result->notes[i];
        const double offset = i == 3 ? cents : 0.0;
        const double was = centsOfNote (take.audio, rate, note, note.pitch);
        const double now = centsOfNote (exported, rate, note, note.pitch + offset / 100.0);
        EXPECT_NEAR (now - was, offset, i == 3 ? 3.0 : 1.0) << "note " << i;
    }
}
