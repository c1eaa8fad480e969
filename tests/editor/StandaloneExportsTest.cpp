#include "EditorFixture.h"

#include "editor/StandaloneExports.h"
#include "persistence/WavExport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
/** Gives a standalone track a current render of `samples` samples at rate:
    main 0.5 (side 0.25 when stereo, so the channels read 0.75 and 0.25). */
void renderTrack (VelmoraVocalProcessor& p, double rate, int samples, bool stereo, const juce::String& name = "Take.wav")
{
    const auto lead = leadAnalysis (samples / rate, 0.0, name);
    setLead (p, lead, std::vector<float> ((size_t) samples, 0.5f), rate,
             stereo ? std::vector<float> ((size_t) samples, 0.25f) : std::vector<float>(),
             renderWithPiece (lead, rate, 0, std::vector<float> (1, 0.0f)));
}

/** Makes the track's newest render one of an older take: no longer current. */
void makeStale (VelmoraVocalProcessor& p)
{
    RetunerTestAccess::publish (*p.retuner, renderWithPiece (leadAnalysis (0.01, 0.0), 48000.0, 0, std::vector<float> (1, 0.0f)));
}

/** The main track and a second standalone track (the track list's second). */
struct StandaloneExports : MainEditor
{
    StandaloneExports() : MainEditor ("StandaloneExports") {}

    MainProcessor second;
    juce::File mixFile = folder.getChildFile ("out.wav");
};
} // namespace

TEST_F (StandaloneExports, NothingOpensWhileATrackIsStillBeingSung)
{
    renderTrack (p, 48000.0, 480, true); // the second track has no render at all
    for (const bool each : { false, true })
    {
        exportCommand (*editor, each);
        EXPECT_EQ (messages.lastTitle(), "Still singing the edits");
        EXPECT_EQ (messages.lastText(), "A track's edits are still being sung. Export again in a moment.");
        EXPECT_EQ (editor->chooser, nullptr);
    }
    EXPECT_EQ (firstTrackNotReady (*editor), &second);

    // The plug-in has no such command.
    VelmoraVocalProcessor plugin;
    VelmoraVocalEditor pluginEditor (plugin);
    messages.shown.clear();
    exportCommand (pluginEditor, false);
    EXPECT_TRUE (messages.shown.empty());
}

TEST_F (StandaloneExports, TheDialogsStartInTheSessionFolderOrInDocuments)
{
    renderTrack (p, 48000.0, 480, true);
    renderTrack (second, 48000.0, 480, true);
    p.takeFilePath = folder.getChildFile ("Lead vocal.wav").getFullPathName();
    EXPECT_EQ (mixFileName (*editor), "Lead vocal mix.wav");
    p.takeFilePath = {};
    EXPECT_EQ (mixFileName (*editor), " mix.wav");

    const auto documents = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Documents");
    documents.deleteRecursively();
    EXPECT_EQ (exportStartFolder (*editor), juce::File());
    ASSERT_TRUE (documents.createDirectory());
    EXPECT_EQ (exportStartFolder (*editor), documents);
    editor->sessionFile = folder.getChildFile ("Song.velmora").getFullPathName();
    EXPECT_EQ (exportStartFolder (*editor), folder);

    exportCommand (*editor, false);
    EXPECT_NE (editor->chooser, nullptr);
    EXPECT_TRUE (messages.shown.empty());
}

TEST_F (StandaloneExports, TheMixTakesTheFirstTracksRateAndEveryUnmutedTrackAtItsLevel)
{
    // A mono 44.1 kHz main track and a stereo 48 kHz second one, 0.1 s each.
    renderTrack (p, 44100.0, 4410, false);
    renderTrack (second, 48000.0, 4800, true);
    second.trackLevelDb = -6.0f;

    exportMix (*editor, folder.getChildFile ("mix.aiff"));
    EXPECT_TRUE (messages.shown.empty());
    EXPECT_FALSE (folder.getChildFile ("mix.aiff").exists());
    auto mix = readWav (folder.getChildFile ("mix.wav"));
    ASSERT_EQ (mix.samples.getNumChannels(), 2);
    EXPECT_TRUE (mix.floating);
    EXPECT_EQ (mix.rate, 44100.0);
    EXPECT_NEAR (mix.samples.getNumSamples(), 4410, 1);
    const float half = std::pow (10.0f, -0.3f);
    const int middle = 2205; // away from the resampler's edges
    EXPECT_NEAR (mix.samples.getSample (0, middle), 0.5f + half * 0.75f, 2e-3f);  // the mono track on both sides
    EXPECT_NEAR (mix.samples.getSample (1, middle), 0.5f + half * 0.25f, 2e-3f);

    // The other order: 48 kHz; a track at -100 dB still counts, silent.
    p.trackMuted = true;
    second.trackLevelDb = -100.0f;
    exportMix (*editor, mixFile);
    mix = readWav (mixFile);
    EXPECT_EQ (mix.rate, 48000.0);
    EXPECT_EQ (mix.samples.getNumSamples(), 4800);
    EXPECT_EQ (mix.samples.getMagnitude (0, mix.samples.getNumSamples()), 0.0f);
    EXPECT_TRUE (messages.shown.empty());

    // Every track muted.
    second.trackMuted = true;
    exportMix (*editor, mixFile);
    EXPECT_EQ (messages.lastTitle(), "Nothing to export");
    EXPECT_EQ (messages.lastText(), "Every track is muted, or none has its audio yet.");

    // A cancelled dialog does nothing.
    messages.shown.clear();
    exportMix (*editor, juce::File());
    EXPECT_TRUE (messages.shown.empty());
}

TEST_F (StandaloneExports, TheMixIsNotWrittenWhenATrackIsNoLongerCurrentOrTheFileCannotBeMade)
{
    renderTrack (p, 48000.0, 480, true);
    renderTrack (second, 48000.0, 480, true);

    // Edits made while the dialog was open: the track is being sung again.
    makeStale (second);
    exportMix (*editor, mixFile);
    EXPECT_EQ (messages.lastTitle(), "Still singing the edits");
    EXPECT_FALSE (mixFile.exists());

    renderTrack (second, 48000.0, 480, true);
    const auto unwritable = folder.getChildFile (longestFileName (".wav"));
    exportMix (*editor, unwritable);
    EXPECT_EQ (messages.lastTitle(), "Not exported");
    EXPECT_EQ (messages.lastText(), "The mix could not be written to " + unwritable.getFullPathName());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (StandaloneExports, TheMixIsNeverWrittenOverATakeFile)
{
    renderTrack (p, 48000.0, 480, true);
    renderTrack (second, 48000.0, 480, true);
    const auto lead = folder.getChildFile ("Lead vocal.wav");
    const auto harmony = folder.getChildFile ("Harmony.wav");
    ASSERT_TRUE (writeOldFile (lead, "the lead take"));
    p.takeFilePath = lead.getFullPathName();
    p.trackName = "Lead";
    second.takeFilePath = harmony.getFullPathName(); // moved away while it is open
    second.trackName = "Harmony";
    const auto linked = folder.getChildFile ("Linked");
    ASSERT_TRUE (folder.createSymbolicLink (linked, false));

    struct Case
    {
        juce::File chosen;
        juce::String text;
    };
    const juce::String leadText = "Lead vocal.wav is the audio file of the track Lead, so the mix was not written over it. "
                                  "Export the mix under another name.";
    const Case cases[] = {
        { folder.getChildFile ("Lead vocal"), leadText },
        { lead, leadText }, // the dialog asked, and the user said to replace it
        { folder.getChildFile ("Lead vocal.aiff"), leadText },
        { linked.getChildFile ("Lead vocal"), leadText }, // the same folder by another path
        { folder.getChildFile ("Harmony"), "Harmony.wav is the audio file of the track Harmony, so the mix was not written over it. "
                                           "Export the mix under another name." },
    };
    for (const auto& c : cases)
    {
        messages.shown.clear();
        exportMix (*editor, c.chosen);
        ASSERT_EQ (messages.shown.size(), 1u) << c.chosen.getFullPathName();
        EXPECT_EQ (messages.lastTitle(), "Not exported");
        EXPECT_EQ (messages.lastText(), c.text);
        EXPECT_EQ (messages.shown[0].buttons, juce::StringArray ("OK"));
        EXPECT_EQ (lead.loadFileAsString(), "the lead take");
        EXPECT_FALSE (harmony.exists());
    }
}

TEST_F (StandaloneExports, TheMixAsksBeforeReplacingAFileTheDialogDidNotName)
{
    renderTrack (p, 48000.0, 480, true);
    renderTrack (second, 48000.0, 480, true);
    const auto song = folder.getChildFile ("song.wav");
    const auto asked = [&] {
        messages.shown.clear();
        ASSERT_TRUE (song.replaceWithText ("an earlier song"));
        exportMix (*editor, folder.getChildFile ("song.aiff"));
        ASSERT_EQ (messages.shown.size(), 1u);
        const auto& question = messages.shown[0];
        EXPECT_EQ (question.title, "Replace song.wav?");
        EXPECT_EQ (question.text, "song.wav is already in " + folder.getFullPathName() + ". Replacing it writes the mix over it.");
        EXPECT_EQ (question.buttons, juce::StringArray ({ "Replace", "Cancel" }));
        EXPECT_EQ (question.attachedTo, editor.get());
        EXPECT_EQ (song.loadFileAsString(), "an earlier song"); // nothing is written while it is asked
    };
    // The answer, from a copy: an answer may show a message of its own.
    const auto answer = [&] (int result) {
        const auto answered = messages.shown[0].answered;
        answered (result);
    };

    // "Cancel", or the box closed: the earlier file stays.
    asked();
    answer (0);
    EXPECT_EQ (song.loadFileAsString(), "an earlier song");
    EXPECT_EQ (messages.shown.size(), 1u);

    // "Replace" writes the mix.
    asked();
    answer (1);
    EXPECT_EQ (readWav (song).samples.getNumChannels(), 2);
    EXPECT_EQ (messages.shown.size(), 1u);

    // A track opened on the file while the question was open: never replaced.
    asked();
    second.takeFilePath = song.getFullPathName();
    answer (1);
    EXPECT_EQ (messages.lastTitle(), "Not exported");
    EXPECT_EQ (song.loadFileAsString(), "an earlier song");
    second.takeFilePath = {};

    // An answer after the editor has gone does nothing.
    asked();
    const auto late = messages.shown[0].answered;
    editor.reset();
    late (1);
    EXPECT_EQ (song.loadFileAsString(), "an earlier song");
    editor = std::make_unique<VelmoraVocalEditor> (p);

    // The name the dialog asked about, or a new file: written without a question.
    messages.shown.clear();
    exportMix (*editor, song);
    exportMix (*editor, folder.getChildFile ("new.aiff"));
    EXPECT_TRUE (messages.shown.empty());
    EXPECT_EQ (readWav (song).samples.getNumChannels(), 2);
    EXPECT_EQ (readWav (folder.getChildFile ("new.wav")).samples.getNumChannels(), 2);
}

TEST_F (StandaloneExports, EachTrackGetsAFreeNameAndIsWrittenAsEditedEvenWhenMuted)
{
    renderTrack (p, 44100.0, 441, false);
    renderTrack (second, 48000.0, 480, true);
    p.trackName = "Lead";
    second.trackName = "Lead";
    second.trackMuted = true;
    second.trackLevelDb = -30.0f;

    exportEachTrack (*editor, folder);
    EXPECT_EQ (messages.lastTitle(), "Exported");
    EXPECT_EQ (messages.lastText(), "2 of 2 tracks written to " + folder.getFullPathName()
                                        + " (as edited; the mix's levels and mutes are not applied to them)");
    const auto first = readWav (folder.getChildFile ("Lead.wav"));
    const auto other = readWav (folder.getChildFile ("Lead2.wav"));
    EXPECT_EQ (first.samples.getNumChannels(), 1);
    EXPECT_EQ (first.rate, 44100.0);
    ASSERT_EQ (other.samples.getNumChannels(), 2);
    EXPECT_EQ (other.rate, 48000.0);
    EXPECT_FLOAT_EQ (other.samples.getSample (0, 100), 0.75f); // full level
    EXPECT_FLOAT_EQ (other.samples.getSample (1, 100), 0.25f);

    // A name ending in a digit, a name of only removed characters, and a
    // track whose render is not current (left out, counted).
    p.trackName = "Take 1";
    second.trackName = "<?*>";
    ASSERT_TRUE (folder.getChildFile ("Take 1.wav").create());
    exportEachTrack (*editor, folder);
    EXPECT_TRUE (folder.getChildFile ("Take 1_2.wav").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Track 2.wav").existsAsFile());

    // A take file moved away while its track is open keeps its name: the
    // track's session would open the export as its take.
    p.trackName = "Sung";
    p.takeFilePath = folder.getChildFile ("Sung.wav").getFullPathName();
    second.takeFilePath = folder.getChildFile ("Sung 2.wav").getFullPathName();
    exportEachTrack (*editor, folder);
    EXPECT_FALSE (folder.getChildFile ("Sung.wav").exists());
    EXPECT_FALSE (folder.getChildFile ("Sung 2.wav").exists());
    EXPECT_TRUE (folder.getChildFile ("Sung 3.wav").existsAsFile());

    makeStale (second);
    exportEachTrack (*editor, folder);
    EXPECT_TRUE (messages.lastText().startsWith ("1 of 2 tracks written to "));

    // Not a folder: nothing.
    messages.shown.clear();
    exportEachTrack (*editor, folder.getChildFile ("Lead.wav"));
    exportEachTrack (*editor, juce::File());
    EXPECT_TRUE (messages.shown.empty());
}

TEST (StandaloneExportNames, LegalNamesKeepTheirExtensionWhenCut)
{
    EXPECT_EQ (trackFileName ("a/b:c", 0), "abc");
    EXPECT_EQ (trackFileName ("\"#@,;:<>*^|?\\/", 4), "Track 5");
    const auto longName = juce::String::repeatedString ("x", 140) + ".take";
    EXPECT_EQ (trackFileName (longName, 0), juce::String::repeatedString ("x", 123) + ".take");
    EXPECT_EQ (trackFileName (juce::String::repeatedString ("y", 140), 0).length(), 128);
}

TEST (StandaloneExportHarmonies, VoicesAtAnotherRateAreResampledIntoTheTrack)
{
    MainProcessor p;
    const auto lead = leadAnalysis (0.1, 0.0);
    setLead (p, lead, std::vector<float> (4800, 0.5f), 48000.0, {}, renderWithPiece (lead, 48000.0, 0, std::vector<float> (1, 0.0f)));
    HarmonyVoice voice, muted;
    voice.levelDb = 0.0;
    muted.levelDb = 0.0;
    muted.muted = true;
    setHarmonies (p, { voice, muted },
                  { mixVoiceOf (voiceRender (lead, std::vector<float> (4410, 0.25f), 44100.0)),
                    mixVoiceOf (voiceRender (lead, std::vector<float> (4410, 0.5f), 44100.0)) });

    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    ASSERT_TRUE (renderTrackForExport (p, buffer, rate));
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (buffer.getNumChannels(), 2);
    EXPECT_EQ (buffer.getNumSamples(), 4800);
    // The mono lead on both sides, the unmuted voice (centre: gain 1) added.
    EXPECT_NEAR (buffer.getSample (0, 2400), 0.75f, 2e-3f);
    EXPECT_NEAR (buffer.getSample (1, 2400), 0.75f, 2e-3f);
}
