#include "retune/NotePlan.h"
#include "retune/PitchFrames.h"
#include "retune/SingSpan.h"
#include "retune/TargetPitchCurve.h"
#include "RetuneFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

/*  Edits on a take sung legato, along the render's own road: the edit map,
    the render plan, the target curve, the re-sung sound, and the pitch of
    every note in that sound. Only the notes an edit names move; the rest
    sound as sung, also where they are sung in one breath with a moved one. */

using namespace retune_fixtures;

namespace
{
constexpr double rate = 48000.0;
constexpr double seconds = 4.4;

struct Sung
{
    sungtake::LegatoTake take;
    AnalysisResult result;
};

const Sung& legatoSinging()
{
    static const Sung sung = [] {
        Sung s;
        const auto notes = sungtake::legatoMelody();
        s.take = sungtake::legatoTake (rate, notes, seconds);
        s.result.duration = seconds;
        s.result.f0 = s.take.f0;
        for (const auto& n : notes)
            s.result.notes.push_back (noteAt (n.start, n.duration, n.midi));
        return s;
    }();
    return sung;
}

/** The pitch in cents of the strongest partial near a note's fundamental in
    the middle of the note (away from the glides). */
double centsOfNote (const std::vector<float>& x, const Note& note, double nearMidi)
{
    const auto first = (size_t) ((note.start + 0.12) * rate);
    const auto count = (size_t) ((note.duration - 0.2) * rate);
    const double hz = hzOf (nearMidi);
    return 1200.0 * std::log2 (peakHz (x, rate, first, count, hz * 0.9, hz * 1.1) / 440.0);
}
} // namespace

TEST (LegatoEdits, OnlyTheNotesEditedMoveInTheTargetAndInTheSound)
{
    const auto& sung = legatoSinging();
    const auto& notes = sung.result.notes;
    const auto frames = (int) sung.take.f0.size();
    const auto sungHz = pitchFramesOf (sung.result, frames);

    struct Case
    {
        const char* name;
        std::map<int, double> cents; // note index -> offset
    };
    const Case cases[] = {
        { "the F4 moved up 195 c", { { 3, 195.0 } } },
        { "two notes moved, the one between them not", { { 2, 100.0 }, { 4, -150.0 } } },
        { "the first and the last note of the run moved", { { 0, 200.0 }, { 7, -200.0 } } },
    };
    for (const auto& k : cases)
    {
        EditMap edits;
        for (const auto& [index, c] : k.cents)
            edits[index].cents = c;
        std::vector<double> targetHz, keep;
        std::vector<char> changed;
        targetPitchCurveOf (sungHz, notesAsEdited (sung.result, edits, nullptr), targetHz, changed, keep);

        std::vector<float> out;
        const std::vector<uint8_t> flags (changed.begin(), changed.end());
        voice::retune::singSpan (out, sung.take.samples.data(), sung.take.samples.size(), rate, sungHz, targetHz, flags);

        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto moved = k.cents.find ((int) i);
            const double offset = moved != k.cents.end() ? moved->second : 0.0;
            const bool edited = moved != k.cents.end();

            // The target, frame by frame away from the glides.
            const auto a = (size_t) std::ceil ((notes[i].start + 0.08) / 0.01), b = (size_t) ((notes[i].start + notes[i].duration - 0.08) / 0.01);
            for (size_t j = a; j < b; ++j)
            {
                EXPECT_NEAR (1200.0 * std::log2 (targetHz[j] / sungHz[j]), offset, 1e-6) << k.name << ", note " << i << ", frame " << j;
                EXPECT_EQ (changed[j] != 0, edited) << k.name << ", note " << i << ", frame " << j;
            }

            // The sound: each note where it was sung, or moved by its offset.
            const double was = centsOfNote (sung.take.samples, notes[i], notes[i].pitch);
            const double now = centsOfNote (out, notes[i], notes[i].pitch + offset / 100.0);
            EXPECT_NEAR (now - was, offset, edited ? 3.0 : 1.0) << k.name << ", note " << i;
        }

        // The scoop into the first note and the fall after the last move with
        // their note (or stay, when it is not edited).
        for (const auto& [frame, note] : { std::pair { (size_t) (notes.front().start / 0.01) - 4, 0 },
                                           std::pair { (size_t) ((notes.back().start + notes.back().duration) / 0.01) + 4, 7 } })
        {
            const auto moved = k.cents.find (note);
            const double offset = moved != k.cents.end() ? moved->second : 0.0;
            ASSERT_GT (sungHz[frame], 0.0);
            EXPECT_NEAR (1200.0 * std::log2 (targetHz[frame] / sungHz[frame]), offset, 1e-6) << k.name << ", frame " << frame;
        }
    }
}
