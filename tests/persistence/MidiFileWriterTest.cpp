#include <gtest/gtest.h>

#include "core/Settings.h"
#include "persistence/MidiFileWriter.h"
#include "processor/VelmoraVocalProcessor.h"

#include <cmath>

namespace
{
using Bytes = std::vector<int>;

/** A whole file of one track holding the given event bytes (the end of
    track is added). */
Bytes fileOf (Bytes events)
{
    for (const int b : { 0x00, 0xFF, 0x2F, 0x00 })
        events.push_back (b);
    Bytes file { 0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, 1, 0x03, 0xC0, 0x4D, 0x54, 0x72, 0x6B };
    const auto size = events.size();
    for (const int shift : { 24, 16, 8, 0 })
        file.push_back ((int) ((size >> shift) & 0xFF));
    file.insert (file.end(), events.begin(), events.end());
    return file;
}

Bytes bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    Bytes bytes;
    for (size_t i = 0; i < block.getSize(); ++i)
        bytes.push_back ((int) static_cast<uint8_t> (block[i]));
    return bytes;
}

Note note (double start, double duration, int midi, int velocity = 100, double pitch = -1.0)
{
    return { start, duration, midi, velocity, pitch < 0.0 ? (double) midi : pitch, 1 };
}

std::shared_ptr<AnalysisResult> take (std::vector<Note> notes, double start = 0.0)
{
    auto r = std::make_shared<AnalysisResult>();
    r->startTime = start;
    r->duration = 4.0;
    r->notes = std::move (notes);
    return r;
}

/** A track with its own analysis and a folder for its files. */
struct MidiExport : ::testing::Test
{
    VelmoraVocalProcessor p;
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    juce::File target = folder.getChildFile ("Take.mid");

    MidiExport()
    {
        folder.createDirectory();
        p.standalone = true;
        p.midiSnap = false;
        p.midiBend = false;
        p.midiVelocity = false;
    }

    ~MidiExport() override { folder.deleteRecursively(); }

    void publish (std::shared_ptr<AnalysisResult> r)
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = std::move (r);
    }

    /** The written file's bytes; empty when nothing was written. */
    Bytes written()
    {
        if (writeMidiFile (p, target) != target.getFullPathName())
            return {};
        return bytesOf (target);
    }
};

const Bytes tempo120 { 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20 };

Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST_F (MidiExport, WithoutATempoTheNotesGoOutAt120BpmFromZero)
{
    // The standalone program, a take without beats: 1920 ticks a second.
    struct Case
    {
        const char* what;
        std::vector<Note> notes;
        bool bend, velocity;
        Bytes events;
    };
    const Case cases[] = {
        { "one note", { note (0.5, 0.5, 60) }, false, false,
          tempo120 + Bytes { 0x87, 0x40, 0x90, 0x3C, 0x64, 0x87, 0x40, 0x80, 0x3C, 0x00 } },
        { "every note lasts a tick", { note (0.5, 0.0001, 60) }, false, false,
          tempo120 + Bytes { 0x87, 0x40, 0x90, 0x3C, 0x64, 0x01, 0x80, 0x3C, 0x00 } },
        { "velocities from the loudness, 1 to 127, in running status",
          { note (0.5, 0.5, 60, 0), note (0.5, 0.5, 62, 300) }, false, true,
          tempo120 + Bytes { 0x87, 0x40, 0x90, 0x3C, 0x01, 0x00, 0x3E, 0x7F, 0x87, 0x40, 0x80, 0x3C, 0x00, 0x00, 0x3E, 0x00 } },
        { "no notes, bends on: the bend range and no last centre", {}, true, false,
          tempo120 + Bytes { 0x00, 0xB0, 0x65, 0x00, 0x00, 0x64, 0x00, 0x00, 0x06, 0x02,
                             0x00, 0x26, 0x00, 0x00, 0x65, 0x7F, 0x00, 0x64, 0x7F } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.midiBend = c.bend;
        p.midiVelocity = c.velocity;
        publish (take (c.notes));
        EXPECT_EQ (written(), fileOf (c.events));
    }
}

TEST_F (MidiExport, TheHostsMetreGivesASteadyTempoWithSnappedNotes)
{
    // A plug-in with no tempo map recorded, the DAW in 6/8 at 60 bpm:
    // half-second eighth-note beats, a one-second quarter note (960 ticks a second).
    p.standalone = false;
    p.metreKnown = true;
    p.hostBpm = 60.0;
    p.metreNumerator = 6;
    p.metreDenominator = 8;
    p.midiSnap = true;
    p.midiVelocity = true;
    publish (take ({ note (0.13, 0.27, 60, 0),      // 124.8 ... 384 ticks: 240 ... 480
                     note (0.2, 0.5, 62, 200),      // 192 ... 672: 240 ... 720
                     note (1.01, 0.05, 64, 90) })); // starts and ends on 960: one sixteenth long

    EXPECT_EQ (written(), fileOf ({ 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,
                                    0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x01, 0x60,
                                    0x81, 0x70, 0x90, 0x3C, 0x01, 0x00, 0x3E, 0x7F,
                                    0x81, 0x70, 0x80, 0x3C, 0x00, 0x81, 0x70, 0x3E, 0x00,
                                    0x81, 0x70, 0x90, 0x40, 0x5A, 0x81, 0x70, 0x80, 0x40, 0x00 }));

    // A fixed tempo ignores the host's denominator: quarter notes of the grid's beat.
    p.tempoMode = 2;
    p.manualBpm = 120.0;
    p.midiSnap = false;
    p.midiVelocity = false;
    publish (take ({ note (0.25, 0.25, 60) }));
    EXPECT_EQ (written(), fileOf (tempo120 + Bytes { 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60,
                                                    0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x00 }));
}

TEST_F (MidiExport, TheSingersBeatsAreOneQuarterNoteEach)
{
    // Two bars of two beats from 1.0 s; the beats inside a bar are evened
    // out (1.0, 1.55, then 2.1, 2.6 and the end at 3.1 s).
    auto r = take ({ note (0.5, 1.0, 60) }); // starts before bar 1: tick 0
    r->tempo = { 109.0, 2, 4, 1.0, true };
    r->beats = { 1.0, 1.5, 2.1, 2.6 };
    publish (r);

    const Bytes quarter550ms { 0xFF, 0x51, 0x03, 0x08, 0x64, 0x70 }, quarter500ms { 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20 };
    const auto events = Bytes { 0x00 } + quarter550ms + Bytes { 0x00, 0xFF, 0x58, 0x04, 0x02, 0x02, 0x01, 0x60 }
                        + Bytes { 0x00, 0x90, 0x3C, 0x64, 0x86, 0x69, 0x80, 0x3C, 0x00 } // off at 0.5 / 0.55 beats: 873
                        + Bytes { 0x57 } + quarter550ms + Bytes { 0x87, 0x40 } + quarter500ms + Bytes { 0x87, 0x40 } + quarter500ms;
    EXPECT_EQ (written(), fileOf (events));

    // A note before bar 1 starts the file a bar earlier, at bar 0.
    r->beats = { 0.5, 1.0, 1.5, 2.0, 2.5 };
    r->tempo.beatsPerBar = 4;
    r->tempo.downbeat = 1.02;
    r->notes = { note (0.8, 0.5, 60) };
    TickConverter own;
    writeMidiFile (p, target, nullptr, &own);
    EXPECT_DOUBLE_EQ (own (-1.0), 0.0);
    EXPECT_DOUBLE_EQ (own (1.0), 4.0 * 960.0);
    r->notes = { note (1.2, 0.5, 60) };
    writeMidiFile (p, target, nullptr, &own);
    EXPECT_DOUBLE_EQ (own (1.0), 0.0);
    r->tempo.downbeat = 1.0;
    r->tempo.beatsPerBar = 2;
    r->beats = { 1.0, 1.5, 2.1, 2.6 };
    r->notes = { note (0.5, 1.0, 60) };

    // With the settings' switch off the singing's steady grid holds: 109 bpm
    // (truncated), from a bar before the downbeat since the note comes first.
    Settings::instance().set ("midiTempoMap", false);
    EXPECT_EQ (written(), fileOf ({ 0x00, 0xFF, 0x51, 0x03, 0x08, 0x66, 0x3A, 0x00, 0xFF, 0x58, 0x04, 0x02, 0x02, 0x01, 0x60,
                                    0x88, 0x18, 0x90, 0x3C, 0x64, 0x8D, 0x50, 0x80, 0x3C, 0x00 }));
    Settings::instance().set ("midiTempoMap", true);
}

TEST_F (MidiExport, TheDawTempoMapMovesTickZeroBackByWholeBars)
{
    // The DAW's quarter 0 is at 4 s; the note at 1 s lies a bar and a half
    // before it, so tick 0 moves back two bars and the note starts half a
    // bar in. At 6 s the tempo halves, at 10 s a 3/4 bar starts at quarter 7.
    p.standalone = false;
    p.tempoMap.record ({ 4.0, 0.0, 120.0, 0.0, 4, 4 });
    p.tempoMap.record ({ 6.0, 4.0, 60.0, 4.0, 4, 4 });
    p.tempoMap.record ({ 10.0, 8.0, 60.0, 7.0, 3, 4 });
    publish (take ({ note (1.0, 0.5, 60) }));

    TickConverter own;
    const auto path = writeMidiFile (p, target, nullptr, &own);
    ASSERT_EQ (path, target.getFullPathName());
    EXPECT_EQ (bytesOf (target), fileOf (tempo120 + Bytes { 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60,
                                                            0x8F, 0x00, 0x90, 0x3C, 0x64, 0x87, 0x40, 0x80, 0x3C, 0x00,
                                                            0xC3, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,
                                                            0x96, 0x40, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x01, 0x60 }));
    ASSERT_TRUE (own);
    EXPECT_DOUBLE_EQ (own (1.0), 1920.0);
    EXPECT_DOUBLE_EQ (own (0.0), 0.0); // before tick 0

    // Another track's converter places the notes; the time base stays this
    // track's. A reference time before the note moves tick 0 back once more.
    const TickConverter other = [] (double t) { return t * 100.0; };
    writeMidiFile (p, target, &other);
    auto bytes = bytesOf (target);
    EXPECT_EQ (Bytes (bytes.begin() + 37, bytes.begin() + 47), (Bytes { 0x64, 0x90, 0x3C, 0x64, 0x32, 0x80, 0x3C, 0x00, 0xD8, 0x6A }));

    const double earlier = -1.0;
    writeMidiFile (p, target, nullptr, &own, &earlier);
    EXPECT_DOUBLE_EQ (own (1.0), 1920.0 + 3840.0);
}

TEST_F (MidiExport, BendsFollowThePitchAndSkipSmallSteps)
{
    p.midiBend = true;
    auto r = take ({ note (0.1, 0.1, 60) }); // frames 10 ... 19, ticks 192 ... 384
    const auto hzAt = [] (double semitonesAboveKey) { return (float) (440.0 * std::pow (2.0, (semitonesAboveKey - 9.0) / 12.0)); };
    r->f0.write().assign (30, hzAt (0.0));
    r->f0.write()[12] = r->f0.write()[13] = hzAt (1.0001); // a semitone up (and a hair, past the float pitch's error): 12288
    r->f0.write()[14] = r->f0.write()[15] = hzAt (3.0);  // at most two semitones up: 16383
    r->f0.write()[16] = r->f0.write()[17] = hzAt (-3.0); // and down: 1
    r->f0.write()[18] = hzAt ((82 - 8192) / 4095.5); // 82: 81 away from the last sent, nothing
    r->f0.write()[19] = hzAt ((83 - 8192) / 4095.5); // 83: sent
    publish (r);

    const Bytes rpn { 0x00, 0xB0, 0x65, 0x00, 0x00, 0x64, 0x00, 0x00, 0x06, 0x02, 0x00, 0x26, 0x00, 0x00, 0x65, 0x7F, 0x00, 0x64, 0x7F };
    EXPECT_EQ (written(), fileOf (tempo120 + rpn
                                  + Bytes { 0x81, 0x40, 0xE0, 0x00, 0x40, 0x00, 0x90, 0x3C, 0x64 } // centre and note at 192
                                  + Bytes { 0x26, 0xE0, 0x00, 0x60, 0x27, 0x7F, 0x7F, 0x26, 0x01, 0x00, 0x3A, 0x53, 0x00 }
                                  + Bytes { 0x13, 0x80, 0x3C, 0x00, 0x00, 0xE0, 0x00, 0x40 }));
}

TEST_F (MidiExport, BendsFollowTheEditedPitchWhereEditsChangeIt)
{
    // Sung on the key; edited a semitone up, it goes out on the next key,
    // which the edited pitch holds: no bends but the centres.
    p.midiBend = true;
    auto r = take ({ note (0.1, 0.1, 60) });
    r->f0.write().assign (30, 261.6256f);
    publish (r);
    NoteEdit up;
    up.cents = 100.0;
    p.retuner->setAnalysisAndEdits (r, { { 0, up } });

    const Bytes rpn { 0x00, 0xB0, 0x65, 0x00, 0x00, 0x64, 0x00, 0x00, 0x06, 0x02, 0x00, 0x26, 0x00, 0x00, 0x65, 0x7F, 0x00, 0x64, 0x7F };
    EXPECT_EQ (written(), fileOf (tempo120 + rpn + Bytes { 0x81, 0x40, 0xE0, 0x00, 0x40, 0x00, 0x90, 0x3D, 0x64,
                                                           0x81, 0x40, 0x80, 0x3D, 0x00, 0x00, 0xE0, 0x00, 0x40 }));
}

TEST_F (MidiExport, KeysFollowTheEditsOfTheRetunersAnalysis)
{
    auto r = take ({ note (0.5, 0.25, 60), note (0.75, 0.25, 64, 100, 63.6), note (1.0, 0.25, 66, 100, 65.4),
                     note (1.25, 0.25, 66, 100, 65.4), note (1.5, 0.25, 120) });
    publish (r);

    NoteEdit up150, minorCorrected, hard, drawn, far;
    up150.cents = 150.0;         // not corrected: two keys up (lround (1.5))
    minorCorrected.cents = -30.0; // 63.3 onto C minor: 63, where rounding the offset gives 64
    minorCorrected.correction = 0.5;
    minorCorrected.scale = 12;
    hard.hardTune = true;        // 65.4 snapped: 65
    drawn.hardTune = true;       // a drawn line keeps the offset rule: 66
    drawn.penLine = { 66.0f };
    far.cents = 10000.0;         // limited to 127
    p.retuner->setAnalysisAndEdits (r, { { 0, up150 }, { 1, minorCorrected }, { 2, hard }, { 3, drawn }, { 4, far } });

    const auto keys = [this]
    {
        const auto bytes = written();
        Bytes on;
        for (size_t i = 0; i + 2 < bytes.size(); ++i)
            if (bytes[i] == 0x90)
                on.push_back (bytes[i + 1]);
        return on;
    };
    EXPECT_EQ (keys(), (Bytes { 62, 63, 65, 66, 127 }));

    // Edits of another analysis are not this one's.
    p.retuner->setAnalysisAndEdits (take (r->notes), { { 0, up150 } });
    EXPECT_EQ (keys(), (Bytes { 60, 64, 66, 66, 120 }));
}

TEST_F (MidiExport, NothingIsWrittenWithoutAnAnalysisAndAFailedWriteKeepsTheOldFile)
{
    EXPECT_EQ (writeMidiFile (p, target), "");
    EXPECT_FALSE (target.exists());

    // The temporary sibling's name is too long for the file system: the save
    // fails and the file that was there stays.
    publish (take ({ note (0.5, 0.5, 60) }));
    const auto longName = folder.getChildFile (juce::String::repeatedString ("x", 248) + ".mid");
    {
        juce::FileOutputStream old (longName); // no temporary file of its own, which could not be named either
        ASSERT_TRUE (old.openedOk() && old.writeText ("old", false, false, nullptr));
    }
    EXPECT_EQ (writeMidiFile (p, longName), "");
    EXPECT_EQ (longName.loadFileAsString(), "old");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}
