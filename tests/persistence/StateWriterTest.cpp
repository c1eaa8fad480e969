/*
 * Checks the exact bytes of a save by comparing whole blobs with ones put together field by field,
 * so a change of order, width or default shows at once. expectedHeader gives the settings and
 * expectedBlob adds the analysis after them, with Expected naming what differs between tests. The
 * StateBlob fixture publishes one take under the analysis mutex; its tests then change what
 * surrounds that take, often through the lead Retuner, and save. Two helpers of the writer,
 * spectrum halving and breath runs, are also tested on their own.
 */
#include <gtest/gtest.h>

#include "BlobBytes.h"
#include "BlobWalk.h"
#include "core/SnapshotLock.h"
#include "persistence/StateWriter.h"
#include "processor/VelmoraVocalProcessor.h"
#include "words/NoisePhones.h"

namespace
{
juce::MemoryBlock saved (VelmoraVocalProcessor& p)
{
    // The block starts out filled, so a writer that appended to it or left a tail would fail every
    // comparison.
    juce::MemoryBlock blob ("stale bytes the writer replaces", 31);
    p.getStateInformation (blob);
    return blob;
}

/** Track settings of a test, all set away from their defaults. */
void setTrackSettings (VelmoraVocalProcessor& p)
{
    p.listening = false;
    p.guideMix = 0.25f;
    p.newSpectrum = true;
    p.stripHeight = 150;
    p.midiSnap = true;
    p.midiBend = false;
    p.midiVelocity = true;
    p.newFollow = false;
    p.tempoMode = 2;
    p.manualBpm = 90.5;
    p.beatsPerBar = 3;
    p.viewFlagA = false;
    p.viewFlagB = true;
    p.userKey = 14;
}

/** The header of setTrackSettings without tempo segments, up to the
    has-analysis byte. */
BlobBytes& expectedHeader (BlobBytes& b)
{
    // Tests below rely on these offsets: the two old mix bools at 9 and 10, the strip height at
    // 13, the mix at 17 and the tempo segment count at 25. Both bools are true because 0.25 lies
    // between the two ends of the mix.
    b.raw ("OXST", 4).i32 (39).b (false).b (true).b (true).b (false).b (true).i32 (150).f32 (0.25f);
    b.b (true).b (false).b (true).b (false).i32 (0);
    return b.i32 (2).f64 (90.5).i32 (3).b (false).b (true).i32 (14);
}

Note note (double start, double duration, int midi, int velocity, double pitch)
{
    Note n;
    n.start = start;
    n.duration = duration;
    n.midiNote = midi;
    n.velocity = velocity;
    n.pitch = pitch;
    return n;
}

std::shared_ptr<AnalysisResult> twoNoteTake()
{
    auto r = std::make_shared<AnalysisResult>();
    // Each take needs an id of its own, since phones are matched to the published analysis by id.
    r->id = nextAnalysisId();
    r->startTime = 2.5;
    r->duration = 3.0;
    r->analysisSeconds = 1.25;
    r->name = "take one";
    r->clean = false;
    r->tempo = { 96.0, 3, 4, 0.125, true };
    r->key = { 9, true, true };
    r->notes = { note (0.5, 0.25, 60, 90, 60.2), note (1.0, 0.5, 62, 100, 61.9) };
    r->voicedSegments = { { 0.5, 0.75 } };
    r->f0 = { 0.0f, 220.0f, 221.0f };
    r->f0Start = 0.02;
    // Index 0 is left alone: the blob carries only the two peak blocks set here.
    r->peaks[1] = std::make_shared<std::vector<float>> (std::vector<float> { -0.5f, 0.5f });
    r->peaks[2] = std::make_shared<std::vector<float>> (std::vector<float> { -0.25f, 0.25f });
    // Five rows of 200 bytes. A save keeps rows 0, 2 and 4, so their values 1, 3 and 5 are what
    // expectedBlob looks for.
    r->spectrum = std::make_shared<std::vector<uint8_t>> (1000);
    for (size_t i = 0; i < 1000; ++i)
        (*r->spectrum)[i] = (uint8_t) (i / 200 + 1); // row k holds k + 1
    r->harmonics = std::make_shared<std::vector<uint8_t>> (96, (uint8_t) 7);
    r->sungStarts = { 0.5, 1.0 };
    r->sungEnds = { 0.75, 1.5 };
    r->beats = { 0.0, 0.625 };
    r->noteProbabilities = { 0.1f, 0.2f, 0.3f };
    // The times are 0.01 apart, which lets the blob hold a step and a first time in place of one
    // time for each frame.
    r->pitchLine.frames = { { 0.02, 0.0, 0.0, 0.001 }, { 0.03, 220.0, 0.9, 0.1 }, { 0.04, 221.0, 0.8, 0.2 } };
    r->breathMask = { 0, 1, 1, 0, 0, 1 };
    r->intended = { 0, 57, 57 };
    r->edited = true;
    return r;
}

HarmonyVoice oneVoice()
{
    HarmonyVoice v;
    v.interval = -3;
    v.levelDb = -9.0;
    v.humanize = 0.25;
    v.muted = true;
    v.pan = 0.5;
    v.formant = 1.5;
    v.ranges = { { 0.5, 1.5 } };
    v.intervalOverrides = { { 1000, 4 } };
    v.removed = { 500 };
    return v;
}

// 64 characters without capitals, the form the reader accepts; another form would be read back as
// empty.
const juce::String digest = juce::String::repeatedString ("ab", 32);

// Sets the cents alone, so whatever else is written for such an edit is a default of NoteEdit.
NoteEdit cents (double c)
{
    NoteEdit e;
    e.cents = c;
    return e;
}

/** A processor with twoNoteTake published, its words and phones, one
    harmony voice and a link digest; the lead Retuner holds no audio. */
struct StateBlob : ::testing::Test
{
    VelmoraVocalProcessor p;
    std::shared_ptr<AnalysisResult> r = twoNoteTake();

    StateBlob()
    {
        setTrackSettings (p);
        auto words = std::make_shared<Syllables>();
        words->result = r;
        words->language = "en";
        words->text = "la la";
        words->syllables = { "la", "la" };
        words->fromWords = { true }; // the second bit is missing
        words->heardUpTo = 3.0;
        words->complete = true;

        Analysis::Phones phones;
        phones.resultId = r->id;
        phones.noise = std::make_shared<voice::retune::NoisePhones> (voice::retune::NoisePhones { { 0.02 }, { 0.02, 0.04 } });
        // The vowel is a whole number here but goes into the blob as the float 1.0.
        phones.line = std::make_shared<Analysis::PhoneLine> (Analysis::PhoneLine { { 0.5f }, { 1 } });

        // The published result, syllables and phones are guarded by this mutex, which the tests
        // that swap them take as well.
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = r;
        p.analysis.currentSyllables = words;
        p.analysis.currentPhones = phones;
        p.harmonies = { oneVoice() };
        p.linkDigest = digest;
    }

    // Tests fill this by position, so the order of the fields matters: { {}, false } means no
    // edits and no pictures, with everything after that at its default.
    struct Expected
    {
        std::vector<std::pair<int, double>> edits; // key and cents of every non-neutral edit
        bool pictures = true;
        bool words = true;
        const juce::MemoryBlock* take = nullptr;
        float divisor = 1.0f;
        int64_t fingerprint = 0;
        bool phones = true;
    };

    /** The whole blob of the fixture, field by field. */
    static juce::MemoryBlock expectedBlob (const Expected& e)
    {
        BlobBytes b;
        expectedHeader (b).b (true);
        b.f64 (2.5).f64 (3.0).f64 (1.25).str ("take one").b (false);
        b.b (true).f64 (96.0).i32 (3).i32 (4).f64 (0.125);
        b.b (true).i32 (9).b (false); // A minor: "major" 0
        // A note takes 32 bytes: start and duration as doubles, MIDI number and velocity as
        // four-byte integers, then the pitch as a double.
        b.i32 (2).f64 (0.5).f64 (0.25).i32 (60).i32 (90).f64 (60.2).f64 (1.0).f64 (0.5).i32 (62).i32 (100).f64 (61.9);
        b.i32 (1).floats ({ 0.5f, 0.75f });
        b.floats ({ 0.0f, 220.0f, 221.0f }).f64 (0.02).f64 (0.01).f64 (44100.0);
        if (e.pictures)
        {
            std::vector<uint8_t> halved;
            for (uint8_t row : { 1, 3, 5 })
                halved.insert (halved.end(), 200, row);
            b.floats ({ -0.5f, 0.5f }).floats ({ -0.25f, 0.25f }).bytes (halved).bytes (std::vector<uint8_t> (96, 7));
        }
        else
        {
            // Pictures that are left out still write four empty entries, so the words flag after
            // them is found where the reader expects it.
            b.floats ({}).floats ({}).i32 (0).i32 (0);
        }
        b.b (e.words);
        if (e.words)
            b.str ("en").str ("la la").i32 (2).str ("la").b (true).str ("la").b (false).f64 (3.0).b (true);
        b.b (e.phones);
        if (e.phones)
            b.floats ({ 0.02f }).floats ({ 0.02f, 0.04f });

        b.i32 ((int) e.edits.size());
        for (const auto& [key, c] : e.edits)
        {
            // Everything after the cents is a default of NoteEdit, so a changed default alters
            // these bytes and fails the test.
            b.i32 (key).f64 (c).f64 (1.0).f64 (1.0).f64 (0.0).i32 (-1).f64 (0.0).f64 (0.0).f64 (0.0).f64 (0.0).f64 (0.0).f64 (5.5);
            b.i32 (0).floats ({}).f64 (0.0).f64 (0.0).f64 (0.0).f64 (0.0).f64 (0.0).i32 (0).floats ({}).b (false);
        }

        b.floats ({ 0.5f, 1.0f }).floats ({ 0.75f, 1.5f }).floats ({ 0.0f, 0.625f }).floats ({ 0.1f, 0.2f, 0.3f });
        // Pitch frames are stored as columns: the step and the first time, then all pitches, and
        // then the two remaining values of each frame in an array of their own.
        b.f64 (0.01).f64 (0.02).floats ({ 0.0f, 220.0f, 221.0f }).floats ({ 0.0f, 0.9f, 0.8f }).floats ({ 0.001f, 0.1f, 0.2f });
        // twoNoteTake sets none of these ten values, so they too are defaults pinned by the test.
        for (double v : { 0.5, 0.5, 0.6, 0.03, 0.03, 0.05, 0.0, 0.0, 0.03, 0.5 })
            b.f64 (v);
        b.b (false);
        // The mask is stored as its length and its runs, each a first frame and the frame after
        // the last: frames 1 and 2 give 1, 3 and frame 5 gives 5, 6. The length is needed because
        // runs cannot tell how many zeros follow the last one.
        b.i32 (6).floats ({ 1.0f, 3.0f, 5.0f, 6.0f });

        b.b (e.take != nullptr);
        if (e.take != nullptr)
            b.i32 ((int) e.take->getSize()).raw (e.take->getData(), e.take->getSize()).f32 (e.divisor);

        b.i32 (1).i32 (-3).f64 (-9.0).f64 (0.25).b (true).b (false).f64 (0.5).f64 (1.5);
        b.i32 (1).f64 (0.5).f64 (1.5).i32 (1).i64 (1000).i32 (4).i32 (1).i64 (500);
        b.floats ({ 0.0f, 57.0f, 57.0f });
        // The phones appear in two places, the noise times before the edits and the vowel line
        // here. Both come from the same published phones, so one flag decides both.
        b.b (e.phones);
        if (e.phones)
            b.floats ({ 0.5f }).floats ({ 1.0f });
        // The fingerprint closes the blob and takes its eight bytes even when it is 0.
        b.str (digest.toRawUTF8()).b (true).i64 (e.fingerprint);
        return b.block();
    }
};
} // namespace

TEST (StateWriter, WithoutAnalysisTheBlobIsTheHeaderAlone)
{
    VelmoraVocalProcessor p;
    setTrackSettings (p);
    BlobBytes expected;
    expectedHeader (expected).b (false);
    // The sum by hand: 29 bytes up to and including the segment count, then 4 + 8 + 4 + 1 + 1 + 4
    // for the tempo settings, view flags and scale, and 1 for the has-analysis byte.
    ASSERT_EQ (expected.size(), 52u);
    EXPECT_EQ (saved (p), expected.block());

    // Two tempo segments: 40 bytes each after the count at offset 25.
    p.tempoMap.restore ({ { 0.0, 0.0, 120.0, 0.0, 4, 4 }, { 10.0, 20.0, 90.0, 20.0, 3, 4 } });
    BlobBytes withTempo;
    withTempo.raw ("OXST", 4).i32 (39).b (false).b (true).b (true).b (false).b (true).i32 (150).f32 (0.25f);
    withTempo.b (true).b (false).b (true).b (false).i32 (2);
    withTempo.f64 (0.0).f64 (0.0).f64 (120.0).f64 (0.0).i32 (4).i32 (4);
    withTempo.f64 (10.0).f64 (20.0).f64 (90.0).f64 (20.0).i32 (3).i32 (4);
    withTempo.i32 (2).f64 (90.5).i32 (3).b (false).b (true).i32 (14).b (false);
    EXPECT_EQ (saved (p), withTempo.block());
}

TEST (StateWriter, TheTwoOldMixBoolsFollowTheGuideMix)
{
    struct Case { float mix; bool track, guide; };
    for (const auto& c : { Case { 0.0f, true, false }, Case { 0.25f, true, true }, Case { 0.5f, true, true },
                           Case { 0.9f, true, true }, Case { 1.0f, false, true } })
    {
        VelmoraVocalProcessor p;
        p.guideMix = c.mix;
        const auto blob = saved (p);
        const auto* bytes = static_cast<const uint8_t*> (blob.getData());
        // Only a mix of exactly 1 silences the track and only exactly 0 the guide; 0.9 still
        // leaves both on. A reader that knows just the bools therefore gets 0, 0.5 or 1.
        EXPECT_EQ (bytes[9], c.track ? 1 : 0) << c.mix;
        EXPECT_EQ (bytes[10], c.guide ? 1 : 0) << c.mix;
        float stored = 0.0f;
        std::memcpy (&stored, bytes + 17, 4);
        EXPECT_EQ (stored, c.mix);
    }
}

TEST_F (StateBlob, TheAnalysisSectionFollowsTheTableFieldByField)
{
    EditMap edits { { 0, NoteEdit() }, { 1, cents (30.0) }, { 7, cents (-10.0) } }; // neutral 0 left out, key 7 kept as it is
    p.retuner->setAnalysisAndEdits (r, edits);
    // Key 7 names no note of this two-note take. The writer stores it all the same; dropping such
    // keys is left to the reader.
    EXPECT_EQ (saved (p), expectedBlob ({ { { 1, 30.0 }, { 7, -10.0 } } }));
    EXPECT_TRUE (isCompleteBlob (saved (p))); // the walk of the threaded test reads every section

    // Neutral entries only: an edit count of 0.
    p.retuner->post ({ { 0, NoteEdit() }, { 1, NoteEdit() } });
    EXPECT_EQ (saved (p), expectedBlob ({}));
}

TEST_F (StateBlob, TheEditMapIsTheOneThatBelongsToThePublishedAnalysis)
{
    // Each map has its own cents value, so the blob shows which was chosen: 10 for the Retuner's,
    // 20 for the one published with the notes, 30 for the one a state left waiting.
    const EditMap lead { { 0, cents (10.0) } }, published { { 1, cents (20.0) } }, stored { { 0, cents (30.0) } };
    p.storedEdits = stored;

    // The Retuner renders another analysis: the edits a state read left waiting.
    auto other = std::make_shared<AnalysisResult> (*r);
    // The new id makes this copy another take, so the Retuner's edits must not be written for the
    // published one.
    other->id = nextAnalysisId();
    p.retuner->setAnalysisAndEdits (other, lead);
    EXPECT_EQ (saved (p), expectedBlob ({ { { 0, 30.0 } } }));

    // A note set of the Retuner's take waits for adoption: the map published with it,
    // or the Retuner's when only the pictures were added.
    auto sameTake = std::make_shared<AnalysisResult> (*r);
    p.retuner->setAnalysisAndEdits (sameTake, lead);
    p.renderEdits = published;
    p.republishPending = true;
    EXPECT_EQ (saved (p), expectedBlob ({ { { 1, 20.0 } } }));
    p.keepRetunerEdits = true;
    EXPECT_EQ (saved (p), expectedBlob ({ { { 0, 10.0 } } }));

    // The Retuner renders the published analysis itself.
    p.retuner->setAnalysisAndEdits (r, lead);
    EXPECT_EQ (saved (p), expectedBlob ({ { { 0, 10.0 } } }));
}

TEST_F (StateBlob, WordsAndPhonesOfAnotherAnalysisAreLeftOut)
{
    auto words = std::make_shared<Syllables> (*p.analysis.syllables());
    // Words are matched by the object they point to, so a copy with the same id is not enough.
    // Phones are matched by id and stay in the blob until their id changes below.
    words->result = std::make_shared<AnalysisResult> (*r); // the same take, another object
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentSyllables = words;
    }
    p.retuner->setAnalysisAndEdits (r, {});
    EXPECT_EQ (saved (p), expectedBlob ({ {}, true, false }));

    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentPhones.resultId = r->id + 1;
    }
    EXPECT_EQ (saved (p), expectedBlob ({ {}, true, false, nullptr, 1.0f, 0, false }));
}

TEST_F (StateBlob, AStandaloneTakeLeavesThePicturesOutAndCarriesItsFingerprint)
{
    p.standalone = true;
    p.takeAudio0 = std::make_shared<std::vector<float>> (4410, 0.1f);
    p.takeFingerprint = 0x0102030405060708ull;
    p.retuner->setAnalysisAndEdits (r, {});
    // Standing alone, the processor leaves out the pictures in both saves, but the fingerprint is
    // written only while there is take audio for it to describe.
    EXPECT_EQ (saved (p), expectedBlob ({ {}, false, true, nullptr, 1.0f, 0x0102030405060708ll }));

    // Without take audio the fingerprint is 8 zero bytes.
    p.takeAudio0 = nullptr;
    EXPECT_EQ (saved (p), expectedBlob ({ {}, false, true, nullptr, 1.0f, 0 }));
}

TEST_F (StateBlob, AnEmbeddedTakeLeavesThePicturesOutAndWritesItsBlockAndDivisor)
{
    // 24000 samples, three seconds at 8 kHz, which matches the duration of the take. The peak of
    // about 1.998 exceeds full scale, so the samples have to be divided by 2 before they are
    // encoded.
    std::vector<float> take ((size_t) (3.0 * 8000), 0.0f);
    for (size_t i = 0; i < take.size(); ++i)
        take[i] = 1.998f * (float) std::sin (0.05 * (double) i);
    // Unlike setAnalysisAndEdits, this call also gives the Retuner audio, and only with audio is
    // there a take to embed.
    p.retuner->setAnalysis (r, std::make_shared<std::vector<float>> (take), 8000.0, {});
    const auto blob = saved (p);

    juce::MemoryBlock flac;
    {
        const std::lock_guard<std::mutex> lock (p.takeFlacLock);
        ASSERT_NE (p.takeFlac, nullptr);
        // Copied after the save, so the expected blob can be built from the encoded block the
        // processor holds, together with its divisor.
        flac = *p.takeFlac;
        EXPECT_FLOAT_EQ (p.takeFlacDivisor, 2.0f);
    }
    ASSERT_GT (flac.getSize(), 0u);
    EXPECT_EQ (blob, expectedBlob ({ {}, false, true, &flac, p.takeFlacDivisor }));
}

TEST_F (StateBlob, AKeptNewerBlobIsWrittenBackByteForByte)
{
    const char newer[] = "OXST\x28\0\0\0 whatever a newer version wrote";
    // \x28 is version 40. The size includes the terminating zero, which must come back as well.
    p.keptNewerState = juce::MemoryBlock (newer, sizeof (newer));
    p.retuner->setAnalysisAndEdits (r, { { 0, cents (50.0) } }); // the user changed notes meanwhile
    EXPECT_EQ (saved (p), juce::MemoryBlock (newer, sizeof (newer)));
}

TEST (StateWriter, SpectrumHalvingAndBreathRuns)
{
    // Only complete rows of 200 count, and every other one is kept from the first on. 1000 bytes
    // are five rows and keep three, 999 are four and keep two, and 199 hold no complete row.
    EXPECT_EQ (halvedSpectrum (std::vector<uint8_t> (1000)).size(), 600u);
    EXPECT_EQ (halvedSpectrum (std::vector<uint8_t> (999)).size(), 400u);
    EXPECT_EQ (halvedSpectrum (std::vector<uint8_t> (199)).size(), 0u);

    struct Case { std::vector<uint8_t> mask; std::vector<float> runs; };
    // Any nonzero value counts as breath, and a run still open at the end is closed at the mask's
    // length: { 2, 0, 9 } gives 0 to 1 and 2 to 3.
    for (const auto& c : { Case { { 0, 1, 1, 0, 0, 1 }, { 1, 3, 5, 6 } }, Case { {}, {} }, Case { { 0, 0 }, {} },
                           Case { { 2, 0, 9 }, { 0, 1, 2, 3 } } })
        EXPECT_EQ (breathRuns (c.mask), c.runs);
}

TEST_F (StateBlob, ATakeThatCannotBeEncodedIsLeftOutAndSoAreThePictures)
{
    // No FLAC stream carries 700 kHz: no writer, no block, a complete blob.
    p.retuner->setAnalysis (r, std::make_shared<std::vector<float>> ((size_t) (3.0 * 700000.0), 0.25f), 700000.0, {});
    // The null take writes a presence byte of 0 and nothing else, so the fields after it keep
    // their places.
    EXPECT_EQ (saved (p), expectedBlob ({ {}, false }));
}
