/*
 * Turns the published analysis into note, bend and controller events and saves them as a MIDI
 * file. writeMidiFile takes the analysis once, gathers edits and pitch frames that match it, and
 * asks midiTimeBase for the tempo events and the seconds-to-ticks converter. writeMidiNotes then
 * adds the notes through that converter or the caller's override. Tempo events go in first, and
 * the bytes are complete in memory before the target is touched.
 */
#include "persistence/MidiFileWriter.h"

#include "core/SafeFileWrite.h"
#include "processor/VelmoraVocalProcessor.h"
#include "retune/NotePlan.h"
#include "retune/PitchFrames.h"
#include "retune/ScaleCodes.h"
#include "retune/TargetPitchCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kSixteenth = kMidiTicksPerQuarter / 4.0;
constexpr int kBendCentre = 8192;
// With 8191 steps for two semitones, 81 steps are about 2 cents, which keeps small wobbles from
// flooding the file with events.
constexpr int kBendStep = 81;           // a bend is sent when the value moves by more than this
constexpr double kBendRange = 2.0;      // semitones either side, as the RPN sets it
constexpr double kFrameHop = 0.01;

/** The key a note goes out on: moved by its edit's cents, or onto the
    edit's scale where the edit corrects the pitch. */
int keyOf (const Note& note, const NoteEdit* edit)
{
    long key = note.midiNote;
    if (edit != nullptr)
    {
        // Without scale correction, 150 cents on key 60 round to 2 semitones and give 62. With it,
        // the sung pitch plus the offset is snapped instead, so the rounded midiNote plays no
        // part.
        const auto offset = edit->cents / 100.0;
        if (edit->correction >= 0.5 || (edit->hardTune && edit->penLine.empty()))
            key = std::lround (snapToScale (note.pitch + offset, edit->scale));
        else
            key = note.midiNote + std::lround (offset);
    }
    return (int) std::clamp (key, 0L, 127L);
}

/** The 14-bit bend of a frame sung at hz against key. */
int bendOf (double hz, int key)
{
    // 880 Hz against key 79 is +2 semitones and gives 16383; against key 83 it is -2 and gives 1.
    // Pitches further away stay at these ends.
    const auto semitones = std::clamp (12.0 * std::log2 (hz / 440.0) + 69.0 - key, -kBendRange, kBendRange);
    return (int) std::clamp (std::lround (semitones / kBendRange * 8191.0 + kBendCentre), 0L, 16383L);
}

/** A frame index from a time in frames, kept inside the int range. */
int frameIndex (double frames)
{
    return (int) std::clamp (frames, -1.0, (double) std::numeric_limits<int>::max());
}

// Messages made by the factory calls carry time stamp 0, so the adjustment passed to addEvent
// becomes the tick itself.
void add (juce::MidiMessageSequence& sequence, const juce::MidiMessage& message, double tick)
{
    sequence.addEvent (message, tick);
}

/** The pitch the bends follow: as sung, and as edited where edits change
    the pitch target. */
std::vector<double> bendPitchFrames (const AnalysisResult& result, const EditMap& edits)
{
    // A take is at most three hours long; a duration read from a damaged
    // state must not ask for more frames than that.
    const auto takeFrames = std::clamp (std::trunc (result.duration / kFrameHop), 0.0, 3.0 * 3600.0 / kFrameHop);
    // Clamping leaves NaN as NaN, so it is replaced before the cast to int. A duration of 2.505 s
    // asks for 250 + 2 frames.
    auto frames = pitchFramesOf (result, (int) (std::isnan (takeFrames) ? 0.0 : takeFrames) + 2);
    if (edits.empty())
        return frames;

    std::vector<double> target, vibratoKeep;
    std::vector<char> changed;
    targetPitchCurveOf (frames, notesAsEdited (result, edits, nullptr), target, changed, vibratoKeep);
    // The three lists may differ in length, so only their common part is read. Frames without a
    // positive target keep the sung pitch.
    const auto n = std::min ({ frames.size(), target.size(), changed.size() });
    for (size_t i = 0; i < n; ++i)
        if (changed[i] != 0 && target[i] > 0.0)
            frames[i] = target[i];
    return frames;
}
} // namespace

void writeMidiNotes (const MidiExportOptions& options, juce::MidiMessageSequence& sequence, const AnalysisResult& result,
                     const EditMap& edits, const std::vector<double>& pitchFrames, double frameHop,
                     const TickConverter& ownConverter, const TickConverter* overrideConverter,
                     TickConverter* converterSlot)
{
    if (converterSlot != nullptr)
        *converterSlot = ownConverter;
    // An override that is given but empty falls back to the own converter, since calling an empty
    // std::function throws.
    const auto& toTicks = overrideConverter != nullptr && *overrideConverter ? *overrideConverter : ownConverter;

    // These go in before any note so the range holds from the first bend. The closing null RPN
    // deselects the parameter, so later data entry cannot alter it.
    if (options.bend)
    {
        // Bend range: two semitones through RPN 0, then the null RPN.
        for (const auto [controller, value] : { std::pair { 101, 0 }, { 100, 0 }, { 6, 2 }, { 38, 0 }, { 101, 127 }, { 100, 127 } })
            add (sequence, juce::MidiMessage::controllerEvent (1, controller, value), 0.0);
    }

    const auto t0 = result.startTime;
    const auto frameCount = (int) std::min (pitchFrames.size(), (size_t) std::numeric_limits<int>::max());
    double latestEnd = 0.0;

    for (size_t i = 0; i < result.notes.size(); ++i)
    {
        const auto& note = result.notes[i];

        const auto raw = toTicks (t0 + note.start);
        const auto start = std::max (options.snap ? std::round (raw / kSixteenth) * kSixteenth : raw, 0.0);
        auto end = toTicks (t0 + note.start + note.duration);
        // With sixteenths of 240 ticks, a note from 610 to 700 snaps to 720 at both ends, so its
        // end moves on to 960.
        if (options.snap)
        {
            end = std::round (end / kSixteenth) * kSixteenth;
            if (end <= start)
                end = start + kSixteenth;
        }
        // Also without snapping a note lasts at least one tick, so its note-off comes after its
        // note-on.
        end = std::max (end, start + 1.0);

        const auto edit = edits.find ((int) i);
        const auto key = keyOf (note, edit != edits.end() ? &edit->second : nullptr);
        // The lower limit is 1 because a note-on with velocity 0 means note-off in MIDI.
        const auto velocity = options.velocity ? std::clamp (note.velocity, 1, 127) : 100;

        // The wheel keeps its position between notes, so it is centred before the note-on;
        // lastSent below starts from the same value.
        if (options.bend)
            add (sequence, juce::MidiMessage::pitchWheel (1, kBendCentre), start);
        add (sequence, juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity), start);

        if (options.bend && frameCount > 0)
        {
            // The bends move with the snapped start.
            const auto moved = start - raw;
            // Only frames inside the note count: 0.234 s to 0.506 s with a hop of 0.01 gives
            // frames 24 to 49.
            const auto from = std::max (0, frameIndex (std::ceil (note.start / frameHop)));
            const auto to = std::min (frameIndex (std::trunc ((note.start + note.duration) / frameHop)), frameCount);
            int lastSent = kBendCentre;
            for (int f = from; f < to; ++f)
            {
                const auto hz = pitchFrames[(size_t) f];
                // Unvoiced frames send nothing, so the last bend holds through them.
                if (! (hz > 0.0))
                    continue;
                const auto value = bendOf (hz, key);
                // Measured from the last value sent, not the last frame, so a slow glide still
                // gets through once its steps add up.
                if (std::abs (value - lastSent) <= kBendStep)
                    continue;

                const auto tick = toTicks (f * frameHop + t0) + moved;
                // Snapping can pull the end before the last frames; their bends would otherwise
                // sound in what follows.
                if (tick >= end)
                    break;
                add (sequence, juce::MidiMessage::pitchWheel (1, value), std::max (tick, start));
                lastSent = value;
            }
        }

        add (sequence, juce::MidiMessage::noteOff (1, key, (juce::uint8) 0), end);
        // Notes may overlap, so the last one in the list need not end last.
        latestEnd = std::max (latestEnd, end);
    }

    if (options.bend && ! result.notes.empty())
        add (sequence, juce::MidiMessage::pitchWheel (1, kBendCentre), latestEnd);
}

juce::String writeMidiFile (VelmoraVocalProcessor& track, const juce::File& target, const TickConverter* overrideConverter,
                            TickConverter* converterSlot, const double* referenceTime)
{
    const auto result = track.analysis.result();
    if (result == nullptr)
        return {};

    const MidiExportOptions options { track.midiSnap.load(), track.midiBend.load(), track.midiVelocity.load() };
    // Edits are keyed by note index, so they are used only when the Retuner holds this very
    // analysis; on another one they would hit the wrong notes.
    const auto edits = track.retuner != nullptr && track.retuner->analysis() == result ? track.retuner->currentEdits() : EditMap {};
    const auto pitchFrames = options.bend ? bendPitchFrames (*result, edits) : std::vector<double> {};

    auto reference = std::numeric_limits<double>::quiet_NaN();
    if (referenceTime != nullptr)
        reference = *referenceTime;
    else if (! result->notes.empty())
        reference = result->startTime + result->notes.front().start;

    const auto base = midiTimeBase (track, *result, reference);
    juce::MidiMessageSequence sequence;
    for (const auto& event : base.events)
        sequence.addEvent (event);
    writeMidiNotes (options, sequence, *result, edits, pitchFrames, kFrameHop, base.toTicks, overrideConverter, converterSlot);
    // Pairing needs the note-offs in place, so it runs after the last event is added.
    sequence.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (kMidiTicksPerQuarter);
    file.addTrack (sequence);

    juce::MemoryOutputStream bytes;
    if (! file.writeTo (bytes, 1))
        return {};
    return safewrite::writeBytes (target, bytes.getData(), bytes.getDataSize()) ? target.getFullPathName() : juce::String();
}
