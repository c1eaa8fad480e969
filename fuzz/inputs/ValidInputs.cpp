/*
 * Makes the bytes of each seed by filling one of the program's own objects with fixed values and
 * running its real writer over it. The builders are layered: tone() feeds the takes, analysisOf()
 * feeds the state blobs and MIDI files, and finished state blobs go on into the session and the
 * archive. Writers that write to disk are read back through fileBytes(), mostly from the scratch
 * folder, where names are reused, so the builders must run one after another. A failure that is
 * noticed aborts, so no half-made seed is returned. seeds() at the end runs the builders and pairs
 * each result with its target; the hostile inputs call several of them with values of their own.
 */
#include "ValidInputs.h"

#include "../targets/FuzzScratch.h"
#include "ara/AraArchive.h"
#include "core/Settings.h"
#include "core/Updater.h"
#include "link/LinkFolder.h"
#include "link/LinkTakeCache.h"
#include "noteeditor/VoiceProfile.h"
#include "persistence/EmbeddedTake.h"
#include "persistence/MidiFileWriter.h"
#include "processor/VelmoraVocalProcessor.h"
#include "words/NoisePhones.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace validinputs
{
namespace
{
// The note number and the pitch are given separately, so a note can lie off its semitone:
// analysisOf() has 57 with a pitch of 57.1.
Note note (double start, double duration, int midi, double pitch)
{
    Note n;
    n.start = start;
    n.duration = duration;
    n.midiNote = midi;
    n.velocity = 90;
    n.pitch = pitch;
    return n;
}

// Asks for the state through the call a host makes when it saves, so the blob holds what the
// processor has at that moment. Callers must finish setting fields first.
juce::MemoryBlock savedState (VelmoraVocalProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

// Used for both kinds of state blob, so they carry the same settings. A setting added to the state
// needs a line here too, or the seeds hold it only at its default.
void setEverySetting (VelmoraVocalProcessor& p)
{
    p.listening = false;
    p.guideMix = 0.25f;
    p.newSpectrum = true;
    p.stripHeight = 150;
    p.midiSnap = true;
    p.midiBend = true;
    p.newFollow = false;
    p.tempoMode = 2;
    p.manualBpm = 96.5;
    p.beatsPerBar = 3;
    p.viewFlagB = false;
    p.userKey = 9;
    // The second entry agrees with the first: 4 seconds at 120 beats a minute are 8 beats, two
    // whole bars of 4/4, and there 90 and 3/4 take over.
    p.tempoMap.restore ({ { 0.0, 0.0, 120.0, 0.0, 4, 4 }, { 4.0, 8.0, 90.0, 8.0, 3, 4 } });
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // Some writers used below give no result that is looked at, so a file they did not write is
    // first noticed here.
    if (! file.loadFileAsData (bytes))
        std::abort();
    return bytes;
}

/** A JSON object of the members, in their order. */
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        o->setProperty (key, value);
    // The object is reference counted and this var takes the first reference; the last var to hold
    // it deletes it.
    return juce::var (o);
}

juce::MemoryBlock jsonText (const juce::var& value)
{
    const auto text = juce::JSON::toString (value);
    // The block copies the text while the named string still holds it. The byte count leaves out
    // the closing zero, so the input ends with the JSON itself.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace

std::vector<float> tone (double seconds, double hz)
{
    // The length is cut to whole samples: 0.3 s at 8000 Hz gives 2400.
    std::vector<float> samples ((size_t) (seconds * takeRate));
    double phase = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double t = (double) i / takeRate;
        // The frequency swings 1% either way, 217.8 to 222.2 Hz for a 220 Hz tone, 5.5 times a
        // second. Each sample adds its own step to the phase; putting the changing frequency
        // straight into sin (2 pi f t) would make the swing grow with t.
        phase += juce::MathConstants<double>::twoPi * hz * (1.0 + 0.01 * std::sin (juce::MathConstants<double>::twoPi * 5.5 * t)) / takeRate;
        samples[i] = (float) (0.5 * std::sin (phase));
    }
    return samples;
}

std::shared_ptr<AnalysisResult> analysisOf (double seconds)
{
    auto r = std::make_shared<AnalysisResult>();
    // A fresh id on each call, so two results are never interchangeable: whatever refers to an
    // analysis must take the id from that same result.
    r->id = nextAnalysisId();
    r->startTime = 1.0;
    r->duration = seconds;
    r->analysisSeconds = 0.5;
    r->name = "seed take";
    r->clean = false;
    r->tempo = { 120.0, 4, 4, 0.1, true };
    r->key = { 9, true, true };
    // The hostile inputs find the second note in a saved blob by its start and duration as
    // neighbouring doubles, 0.1 and 0.08, and abort if they are not there. Change those two values
    // in both places.
    r->notes = { note (0.05, 0.05, 57, 57.1), note (0.1, 0.08, 59, 58.9), note (0.2, 1.3, 60, 60.0) };
    // One start and one end for each note above, the end being start plus duration: 0.1 + 0.08 =
    // 0.18. The voiced segments join the first two notes, which touch, and leave the gap from 0.18
    // to 0.2.
    r->sungStarts = { 0.05, 0.1, 0.2 };
    r->sungEnds = { 0.1, 0.18, 1.5 };
    r->voicedSegments = { { 0.05, 0.18 }, { 0.2, 1.5 } };
    r->beats = { 0.1, 0.6, 1.1 };
    r->noteProbabilities = { 0.9f, 0.1f, 0.8f, 0.1f, 0.2f, 0.9f };
    r->intended = { 57, 57 };
    r->breathMask = { 0, 1, 0 };
    r->pitchLine.frames = { { 0.05, 220.0, 0.9, 0.1 }, { 0.06, 221.0, 0.8, 0.2 } };
    // The frequencies of the two pitch line frames again as a plain row, beginning at the first
    // frame's time.
    r->f0 = { 220.0f, 221.0f };
    r->f0Start = 0.05;
    r->peaks[1] = std::make_shared<std::vector<float>> (std::vector<float> { -0.5f, 0.5f });
    r->peaks[2] = std::make_shared<std::vector<float>> (std::vector<float> { -0.25f, 0.25f });
    r->spectrum = std::make_shared<std::vector<uint8_t>> (400, (uint8_t) 3);
    r->harmonics = std::make_shared<std::vector<uint8_t>> (64, (uint8_t) 7);
    r->edited = true;
    return r;
}

juce::MemoryBlock takeFlac (const std::vector<float>& main, const std::vector<float>& side)
{
    juce::MemoryBlock flac;
    // One length is passed for both channels, so a side that is not empty must have at least as
    // many samples as main. An empty side goes in as null and gives a mono stream.
    if (! encodeTakeFlac (main.data(), side.empty() ? nullptr : side.data(), main.size(), takeRate, 1.0f, flac))
        std::abort();
    return flac;
}

juce::MemoryBlock settingsBlob()
{
    VelmoraVocalProcessor p;
    setEverySetting (p);
    return savedState (p);
}

// The samples should last as long as the analysis: 2400 at 8000 Hz for 0.3 s, or 10,800 at 1 Hz
// for three hours. The FLAC block is not decoded here or compared with main, which lets the
// hostile inputs pair a bare header with silence.
juce::MemoryBlock analysisBlob (double seconds, const juce::MemoryBlock& flac, const std::vector<float>& main, double rate)
{
    VelmoraVocalProcessor p;
    setEverySetting (p);
    const auto r = analysisOf (seconds);

    auto words = std::make_shared<Syllables>();
    words->result = r;
    words->language = "en";
    words->text = "la li lo";
    words->syllables = { "la", "li", "lo" };
    words->fromWords = { true, true, false };
    words->heardUpTo = seconds;
    words->complete = true;
    Analysis::Phones phones;
    // Phones name their analysis by id where the words hold the pointer; both must mean r.
    phones.resultId = r->id;
    phones.noise = std::make_shared<voice::retune::NoisePhones> (voice::retune::NoisePhones { { 0.02 }, { 0.04, 0.06 } });
    phones.line = std::make_shared<Analysis::PhoneLine> (Analysis::PhoneLine { { 0.05f, 0.2f }, { 1, 3 } });
    {
        // Result, words and phones go in under one lock, so a thread that takes it cannot see the
        // words of one analysis beside another. Each lock here ends with its block, before the
        // state is saved, because a std::mutex must not be locked again by the thread that holds
        // it.
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = r;
        p.analysis.currentSyllables = words;
        p.analysis.currentPhones = phones;
    }

    HarmonyVoice voice;
    voice.interval = -3;
    voice.pan = 0.5;
    voice.ranges = { { 0.1, 1.0 } };
    voice.intervalOverrides = { { 200, 4 } };
    voice.removed = { 50 };
    NoteEdit edit;
    edit.cents = 30.0;
    edit.correction = 0.5;
    edit.scale = 9;

    auto take = std::make_shared<VelmoraVocalProcessor::Embedded>();
    take->main = main;
    take->sampleRate = rate;
    take->flac = flac;
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.harmonies = { voice };
        p.linkDigest = juce::String::repeatedString ("5e", 32);
        p.embeddedTake = std::move (take);
    }
    p.retuner->setAnalysisAndEdits (r, { { 2, edit } });
    return savedState (p);
}

juce::MemoryBlock takeFile (const char* name, int channels, int bits, double seconds)
{
    const auto file = fuzzscratch::folder().getChildFile (name);
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    auto* format = manager.findFormatForFileExtension (file.getFileExtension());
    auto options = juce::AudioFormatWriterOptions {}.withSampleRate (takeRate).withNumChannels (channels).withBitsPerSample (bits);
    // A 32-bit wav can hold integers or floats, so float is asked for by name.
    if (bits == 32 && file.hasFileExtension ("wav"))
        options = options.withSampleFormat (juce::AudioFormatWriterOptions::SampleFormat::floatingPoint);

    std::vector<std::vector<float>> samples;
    // Each channel has its own pitch, 220, 440 and 660 Hz for three, so swapped or mixed channels
    // can be told apart. All have the same length, which lets the write below take its count from
    // the first.
    for (int c = 0; c < channels; ++c)
        samples.push_back (tone (seconds, 220.0 * (1 + c)));
    std::vector<const float*> pointers;
    for (const auto& c : samples)
        pointers.push_back (c.data());
    {
        // A FileOutputStream on an existing file starts at its end, and seeds() makes three
        // different files named seed.wav; without the delete the later ones would be appended to
        // the first.
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> out = std::make_unique<juce::FileOutputStream> (file);
        // An extension that no registered format claims leaves format null, which ends in the same
        // abort as a writer that could not be made.
        auto writer = format != nullptr ? format->createWriterFor (out, options) : nullptr;
        if (writer == nullptr || ! writer->writeFromFloatArrays (pointers.data(), channels, (int) samples[0].size()))
            std::abort();
    }
    // Read only after the block above has destroyed the writer, which completes the header and
    // closes the file.
    return fileBytes (file);
}

juce::MemoryBlock takeCacheFile (const std::vector<float>& mid, const std::vector<float>& side)
{
    const auto file = fuzzscratch::folder().getChildFile ("takes").getChildFile (side.empty() ? "1.wav" : "2.wav");
    // With the old file gone, a write that fails leaves nothing to read and fileBytes() aborts,
    // where a leftover would pass for the new one.
    file.deleteFile();
    writeTakeCache ({ file, std::make_shared<std::vector<float>> (mid),
                      side.empty() ? nullptr : std::make_shared<std::vector<float>> (side), takeRate });
    return fileBytes (file);
}

juce::MemoryBlock session (const juce::MemoryBlock& state, float levelDb, bool muted)
{
    VelmoraVocalProcessor p;
    p.standalone = true;
    if (! p.readTakeFile (fuzzscratch::sessionTake().getFullPathName()))
        std::abort();
    // The take is opened first, then the state is set, then the track's own fields, so the path,
    // name, level and mute in the stream are those given here whatever the blob holds.
    p.setStateInformation (state.getData(), (int) state.getSize());
    p.takeFilePath = "~/session take.wav"; // named from the home folder, where the target finds it too
    p.trackName = "Lead vocal";
    // Stored as given, with no range applied here: the hostile session passes 1000 through this
    // line.
    p.trackLevelDb = levelDb;
    p.trackMuted = muted;
    juce::MemoryOutputStream out;
    p.writeSession (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock archive (const std::vector<juce::MemoryBlock>& states)
{
    // Inside this function archive still names the namespace, since a name before :: is looked up
    // only among namespaces and types. Track i gets the IDs 2i and 2i + 1, so the second track
    // starts with modification-2, the text the hostile inputs search for to cut the archive inside
    // its IDs.
    std::vector<archive::Track> tracks;
    for (size_t i = 0; i < states.size(); ++i)
        tracks.push_back ({ { "modification-" + std::to_string (2 * i), "modification-" + std::to_string (2 * i + 1) },
                            std::make_shared<juce::MemoryBlock> (states[i]) });
    juce::MemoryOutputStream out;
    if (! archive::write (out, tracks))
        std::abort();
    return out.getMemoryBlock();
}

juce::MemoryBlock voiceProfile (int compare)
{
    VoiceProfile p;
    p.takes = 3;
    p.air = 0.2;
    p.tone = 0.4;
    p.ring = 0.3;
    p.vibratoRate = 5.5;
    p.vibratoDepth = 40.0;
    p.effort = 0.6;
    p.steady = 0.7;
    p.toneRing = 0.3;
    p.toneClarity = 0.5;
    p.toneBright = 0.4;
    p.toneTakes = 2;
    // Both ladders fall by 6 a step: 0, -6, -12 and so on.
    for (size_t k = 0; k < p.ladder.size(); ++k)
        p.ladder[k] = p.referenceLadder[k] = -6.0 * (double) k;
    p.ladderTakes = 2;
    p.hasReference = true;
    p.referenceName = "Verse two";
    // The last value is not a number, which JSON cannot write as one, so the seed also covers how
    // the text writer puts it.
    p.reference = { 0.3, 0.6, 0.5, 0.4, 0.7, VoiceProfile::nan };
    p.referenceAir = 0.25;
    p.hasReferenceLadder = true;
    // Not limited to the known modes here; the seed uses 2 and a hostile input 5.
    p.compare = compare;
    p.usualVowelLadders[1] = p.ladder;
    p.vowelTakes[1] = 2;
    p.hasReferenceVowel[3] = true;
    p.referenceVowels[3] = p.ladder;
    p.vowelSeen = { "a1b2" };
    p.seen = { "a1b2", "c3d4" };
    const auto text = voiceProfileText (p);
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::MemoryBlock clipList()
{
    // Written before the list names it, so the clips with this path point at a real file of 2000
    // samples.
    takeFile ("clip.wav", 1, 16, 0.25);
    const auto path = fuzzscratch::folder().getChildFile ("clip.wav").getFullPathName();
    auto clip = [] (const juce::String& file, double start, double end, double marker, bool muted, bool warping)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("muted", muted);
        o->setProperty ("path", file);
        o->setProperty ("start", start);
        o->setProperty ("end", end);
        o->setProperty ("marker", marker);
        o->setProperty ("warping", warping);
        return juce::var (o);
    };
    juce::Array<juce::var> clips { clip (path, 0.0, 0.5, 0.0, false, false), clip (path, 1.0, 1.5, 0.1, true, false),
                                   clip ("/nowhere/missing.wav", 2.0, 3.0, 0.0, false, false),
                                   clip (path, 4.0, 4.4, 0.25, false, true) };
    auto* list = new juce::DynamicObject();
    list->setProperty ("tempo", 96.0);
    list->setProperty ("clips", clips);
    return jsonText (juce::var (list));
}

juce::MemoryBlock modelConfig()
{
    // Whole values such as 8 and -15 are given as ints and written without a decimal point, so the
    // readers meet both forms of number.
    return jsonText (object ({
        { "decode", object ({ { "onset", 0.5 }, { "inside", 0.5 }, { "offset", 0.6 }, { "min_note", 0.03 }, { "settle", 0.03 },
                              { "min_gap", 0.05 } }) },
        { "adaptive", object ({ { "alpha", 0.8 }, { "quantile", 0.9 }, { "lo", 0.03 } }) },
        { "split", object ({ { "gpu", 2 }, { "cpu", 1 } }) },
        { "threshold", 0.8 },
        { "shortest_frames", 8 },
        { "gap_frames", 3 },
        { "gate", object ({ { "voiced_share", 0.5 }, { "over_db", -15 }, { "under_db", -60 } }) },
    }));
}

juce::MemoryBlock updateFeed()
{
    const juce::Array<juce::var> newest { "Faster analysis", "Fixes" }, older { "Word timing" };
    // The host comes from the updater itself, so the address follows it if it changes. The digest
    // is 64 hex digits, the length of a SHA-256, and the older release has no date, so an entry
    // without one is covered too.
    return jsonText (object ({
        { "version", "1.2.0" },
        { "date", "2026-12-01" },
        { "notes", "Fixes." },
        { "windows", object ({ { "url", "https://" + Updater::downloadHost() + "/vocal/Velmora-1.2.0.exe" },
                               { "sha256", juce::String::repeatedString ("ab", 32) },
                               { "size", 123456789 } }) },
        { "changes", juce::Array<juce::var> { object ({ { "version", "1.2.0" }, { "date", "Dec" }, { "items", newest } }),
                                              object ({ { "version", "1.1.0" }, { "items", older } }) } },
    }));
}

juce::MemoryBlock midiFile (double seconds, bool bend)
{
    VelmoraVocalProcessor p;
    const auto r = analysisOf (seconds);
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = r;
    }
    NoteEdit edit;
    // One and a half semitones, which no note number can express alone: the remaining 50 cents
    // must be bent or snapped away, and the two flags below choose opposite ways.
    edit.cents = 150.0;
    p.retuner->setAnalysisAndEdits (r, { { 2, edit } });
    p.midiBend = bend;
    p.midiSnap = ! bend;
    const auto file = fuzzscratch::folder().getChildFile ("notes.mid");
    if (writeMidiFile (p, file).isEmpty())
        std::abort();
    return fileBytes (file);
}

juce::MemoryBlock settingsFile()
{
    auto& settings = Settings::instance();
    // Picks a value by the type of the default: a bool is inverted, a double becomes -6.5,
    // anything else is taken as text. A new key with a default of another type, or of -6.5, needs
    // a case of its own.
    for (const auto& key : Settings::keys())
    {
        if (key.defaultValue.isBool())
            settings.set (key.name, ! (bool) key.defaultValue);
        else if (key.defaultValue.isDouble())
            settings.set (key.name, -6.5);
        else
        {
            const juce::String name (key.name);
            settings.set (key.name, name == "language" ? "de" : name == "skippedUpdate" ? "1.1.0" : "Built-in Audio Analog Stereo");
        }
    }
    // Must come between the two loops, as the second one sets the same store back. It relies on
    // set() having written the file by the time it returns.
    auto bytes = fileBytes (settings.settingsFile());
    for (const auto& key : Settings::keys()) // the seeds written after this one see the defaults
        settings.set (key.name, key.defaultValue);
    return bytes;
}

juce::MemoryBlock linkInstance (const juce::String& name, int scale)
{
    VelmoraVocalProcessor p;
    p.trackName = name;
    p.userKey = scale;
    p.writeLinkInstance();
    // The path is derived from the processor, so the file is read while p still exists.
    return fileBytes (linkInstanceFile (p));
}

juce::MemoryBlock testModel (const char* name)
{
    // The folder is fixed when the program is built. A model that has not been generated there
    // aborts the whole run.
    return fileBytes (juce::File (VELMORA_FUZZ_TEST_MODELS_DIR).getChildFile (name));
}

std::vector<Input> seeds()
{
    const auto main = tone (0.3), side = tone (0.3, 330.0);
    const auto mono = takeFlac (main, {});
    // Made once and used by the state, session and archive targets, so their seeds hold the same
    // two states.
    const auto states = std::vector<juce::MemoryBlock> { settingsBlob(), analysisBlob (0.3, mono, main, takeRate) };
    const auto cacheMid = tone (takeCacheSeconds), cacheSide = tone (takeCacheSeconds, 330.0);

    // The elements of a braced list are evaluated from first to last. The builders depend on that:
    // they reuse scratch files, and settingsFile() changes the shared settings and puts them back
    // before linkInstance() makes its processors.
    return {
        { "state-blob", "settings.bin", states[0] },
        { "state-blob", "analysis.bin", states[1] },
        { "state-applied", "settings.bin", states[0] },
        { "state-applied", "analysis.bin", states[1] },
        { "take-file", "mono-16.wav", takeFile ("seed.wav", 1, 16, 0.1) },
        { "take-file", "stereo-float.wav", takeFile ("seed.wav", 2, 32, 0.1) },
        { "take-file", "three-channels-24.wav", takeFile ("seed.wav", 3, 24, 0.1) },
        { "take-file", "stereo-16.aiff", takeFile ("seed.aiff", 2, 16, 0.1) },
        { "take-file", "stereo-16.flac", takeFile ("seed.flac", 2, 16, 0.1) },
        { "take-file", "mono.ogg", takeFile ("seed.ogg", 1, 16, 0.1) },
        { "take-cache", "mono.wav", takeCacheFile (cacheMid, {}) },
        { "take-cache", "stereo.wav", takeCacheFile (cacheMid, cacheSide) },
        { "embedded-take", "mono.flac", mono },
        { "embedded-take", "stereo.flac", takeFlac (main, side) },
        { "session-stream", "session.bin", session (states[1], -6.0f, true) },
        { "ara-archive", "archive.bin", archive (states) },
        { "voice-profile", "voice-profile.json", voiceProfile (2) },
        { "link-clip-list", "clips.json", clipList() },
        { "model-config", "model.json", modelConfig() },
        { "update-feed", "latest.json", updateFeed() },
        { "midi-import", "notes-bends.mid", midiFile (1.6, true) },
        { "midi-import", "notes-snapped.mid", midiFile (1.6, false) },
        { "settings-file", "Velmora Vocal.xml", settingsFile() },
        { "link-instance", "instance.json", linkInstance ("Lead vocal", 9) },
        { "link-instance", "instance-no-name.json", linkInstance ("", 0) },
        { "model-files", "segmenter.onnx", testModel ("segmenter.onnx") },
        { "model-files", "breath.onnx", testModel ("breath.onnx") },
        { "model-files", "phones.onnx", testModel ("phones.onnx") },
        { "model-files", "phones.json", testModel ("phones.json") },
        { "model-files", "cmudict.dict", testModel ("cmudict.dict") },
    };
}
} // namespace validinputs
