/*
 * Runs whole windows from an audio file to exported WAV files and a restored session, measuring
 * the pitch of what comes out. The helpers write a take of known pitch and measure frequencies by
 * zero crossings or by the strongest partial. Each test prepares the "Models" folder and deletes
 * the autosave before it builds a window, because the window reads the autosave as it opens. From
 * there a take goes through the analysis to the roll, a mouse drag becomes an edit held by the
 * retuner, and playback and exports are read only after the retuner reports that it is current.
 */
#include "FakeAudioDevices.h"

#include "../PumpUntil.h"
#include "../analysis/SungTake.h"
#include "../retune/RetuneFixtures.h"
#include "../core/StereoWav.h"
#include "../editor/EditorFixture.h"
#include "../editor/WidgetTesting.h"
#include "app/VelmoraVocalWindow.h"
#include "core/AppDataFolder.h"
#include "core/Settings.h"
#include "editor/StandaloneExports.h"

#include <juce_audio_formats/juce_audio_formats.h>

/*  The program as a new user meets it: a sandboxed home, no sound card, the
    project's generated models in "Models", and a WAV file of three sine
    notes (A3, C4, E4), or of eight notes sung legato, opened through the
    editor's open answer. */
namespace
{
constexpr double rate = 48000.0;
struct SineNote
{
    double start, end, hz;
};
// The pitches are MIDI notes 57, 60 and 64, with 0.2 s of silence between neighbours.
const SineNote sines[] = { { 0.2, 0.8, 220.0 }, { 1.0, 1.6, 261.63 }, { 1.8, 2.4, 329.63 } };

juce::File writeThreeSines (const juce::File& file)
{
    // 2.8 s at 48000 Hz are 134400 samples, so 0.4 s of silence follows the last note.
    const int n = (int) (2.8 * rate);
    juce::AudioBuffer<float> audio (1, n);
    audio.clear();
    for (const auto& s : sines)
        for (int i = (int) (s.start * rate); i < (int) (s.end * rate); ++i)
        {
            // The gain rises and falls in a straight line over 20 ms: 0.01 s into a note it is
            // 0.5, and from 0.02 s it is 1 until 0.02 s before the end. Without the ramps each
            // note would start and stop with a click. t counts from the note's own start.
            const double t = i / rate - s.start, fade = std::min ({ 1.0, t / 0.02, (s.end - s.start - t) / 0.02 });
            audio.setSample (0, i, (float) (0.4 * fade * std::sin (juce::MathConstants<double>::twoPi * s.hz * t)));
        }
    // A FileOutputStream writes on at the end of a file that exists, so an old take has to go
    // first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> out = std::make_unique<juce::FileOutputStream> (file);
    // The writer takes the stream over. Both end as the function returns, which completes the
    // header and closes the file before the caller opens it.
    auto writer = wav.createWriterFor (out, juce::AudioFormatWriterOptions {}.withSampleRate (rate).withNumChannels (1).withBitsPerSample (24));
    writer->writeFromAudioSampleBuffer (audio, 0, n);
    return file;
}

/** The frequency of channel 0 between from and to seconds, by its upward zero crossings. */
double frequencyOf (const float* samples, int count, double sampleRate, double from, double to)
{
    const int a = (int) (from * sampleRate), b = std::min (count, (int) (to * sampleRate));
    int first = -1, last = -1, crossings = 0;
    // The loop starts one past a because it looks back one sample, so from may be 0.
    for (int i = a + 1; i < b; ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            if (first < 0)
                first = i;
            last = i;
            ++crossings;
        }
    // Crossings enclose one period fewer than their number: 67 of them spread over 14400 samples
    // at 48000 Hz give 66 * 48000 / 14400 = 220 Hz. With fewer than two there is no period to
    // measure, and the 0.0 returned fails the comparisons made with it.
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

juce::File writeWavOf (const juce::File& file, const std::vector<float>& samples)
{
    juce::AudioBuffer<float> audio (1, (int) samples.size());
    audio.copyFrom (0, 0, samples.data(), (int) samples.size());
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> out = std::make_unique<juce::FileOutputStream> (file);
    auto writer = wav.createWriterFor (out, juce::AudioFormatWriterOptions {}.withSampleRate (rate).withNumChannels (1).withBitsPerSample (24));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

/** The pitch in cents of the strongest partial near midi in the middle of a
    sung note (away from its glides). */
double centsOfNote (const float* samples, int count, const sungtake::SungNote& note, double midi)
{
    // The measured stretch begins 0.12 s into the note and ends 0.08 s before its end, which
    // together make the 0.2 s taken off the duration below. A note must therefore last longer than
    // 0.2 s, or the length turns negative before its cast to size_t.
    const auto first = (size_t) ((note.start + 0.12) * rate);
    const std::vector<float> x (samples, samples + count);
    const double hz = retune_fixtures::hzOf (midi);
    // The search covers about 182 cents below to 165 cents above midi, so midi must be the pitch
    // expected in these samples, with any edit included. The result is relative to 440 Hz; that
    // reference cancels out when two results are subtracted.
    return 1200.0 * std::log2 (retune_fixtures::peakHz (x, rate, first, (size_t) ((note.duration - 0.2) * rate), hz * 0.9, hz * 1.1) / 440.0);
}

void installTestModels()
{
    const auto models = appDataFolder().getChildFile ("Models");
    models.createDirectory();
    for (const auto& file : juce::File (VELMORA_TEST_MODELS_DIR).findChildFiles (juce::File::findFiles, false))
        file.copyFileTo (models.getChildFile (file.getFileName()));
}

// Empty as long as there is no analysis, so a test can poll it while it waits.
std::vector<int> pitchesOf (const VelmoraVocalProcessor& p)
{
    std::vector<int> pitches;
    if (const auto result = p.retuner->analysis())
        for (const auto& note : result->notes)
            pitches.push_back (note.midiNote);
    return pitches;
}

constexpr double middleOfSecond = 1.3; // the middle of the C4 note
} // namespace

TEST (StandaloneEndToEnd, ATakeIsOpenedEditedHeardSavedExportedAndRestored)
{
    // Models, setting and autosave are put in order before the window exists, since building it
    // already reads the last session.
    installTestModels();
    Settings::instance().set ("words", false); // the notes are what this follows
    autosaveFile().deleteFile();
    ShownMessages messages;
    const auto folder = freshFolder ("StandaloneEndToEnd");
    const auto take = writeThreeSines (folder.getChildFile ("Three notes.wav"));

    auto window = std::make_unique<VelmoraVocalWindow>();
    auto* editor = window->editor();
    ASSERT_NE (editor, nullptr);
    auto& p = *window->processor;

    // No sound card: the window says so once. A device is then driven by hand.
    ASSERT_EQ (messages.shown.size(), 1u);
    EXPECT_TRUE (messages.lastText().startsWith ("No audio output could be opened: "));
    FakeDeviceLog log;
    FakeOutput device ("Fake A", log);
    // The mask 3 has bits 0 and 1 set, which are the left and right channels.
    device.open ({}, 3, rate, 480);
    device.start (&window->player);
    EXPECT_FALSE (autosaveFile().exists());

    // Opened through the open dialog's answer: its notes reach the roll.
    editor->takeFileChosen (take);
    // The processor's analysis and the roll's copy are waited for together, because the roll may
    // get its pointer later and the lines below read through it.
    ASSERT_TRUE (pumpUntil ([&] { return pitchesOf (p).size() == 3 && editor->noteView.analysis != nullptr; }, 90000))
        << p.analysis.status();
    EXPECT_EQ (pitchesOf (p), (std::vector<int> { 57, 60, 64 }));
    ASSERT_EQ (editor->noteView.analysis->notes.size(), 3u);
    pumpUntil ([&] { return p.retuner->isCurrent(); }, 30000);
    saveScreenshot (window->createComponentSnapshot (window->getLocalBounds()), "standalone-opened.png");

    // A drag moves the second note up a semitone, and it is sung there.
    auto& view = editor->noteView;
    const auto& second = view.analysis->notes[1];
    const juce::Point<float> from { (float) view.timeToX (view.analysis->startTime + second.start + second.duration * 0.5),
                                    (float) view.pitchToY (second.midiNote + 0.5) };
    // The distance between the y of two neighbouring pitches is the height of one semitone at the
    // present zoom. Since y grows downwards, subtracting it moves the pointer up.
    const auto to = from - juce::Point<float> (0.0f, (float) (view.pitchToY (60.0) - view.pitchToY (61.0)));
    // With Alt the move is by the cent, not onto the nearest semitone.
    const juce::ModifierKeys pressed (juce::ModifierKeys::leftButtonModifier), altDrag (pressed.getRawFlags() | juce::ModifierKeys::altModifier);
    view.mouseDown (mouseAt (view, from, pressed, from));
    view.mouseDrag (mouseAt (view, to, altDrag, from));
    view.mouseUp (mouseAt (view, to, altDrag, from));
    // Edits are keyed by the note's index in the analysis, so 1 is the C4.
    ASSERT_EQ (p.retuner->currentEdits().count (1), 1u);
    EXPECT_DOUBLE_EQ (p.retuner->currentEdits().at (1).cents, 100.0);
    // The export below renders the edits, so the retuner has to have caught up with the drag
    // first.
    ASSERT_TRUE (pumpUntil ([&] { return p.retuner->isCurrent(); }, 60000));

    juce::AudioBuffer<float> sung;
    double sungRate = 0.0;
    ASSERT_TRUE (renderTrackForExport (p, sung, sungRate));
    // A semitone above 261.63 Hz is 277.18 Hz. The window from 1.15 to 1.45 s keeps clear of the
    // note's ends, and 3 Hz are about 19 cents, so a note left where it was would fail by far.
    EXPECT_NEAR (frequencyOf (sung.getReadPointer (0), sung.getNumSamples(), sungRate, middleOfSecond - 0.15, middleOfSecond + 0.15),
                 277.18, 3.0);
    // The A3 has no edit and has to keep its pitch.
    EXPECT_NEAR (frequencyOf (sung.getReadPointer (0), sung.getNumSamples(), sungRate, 0.35, 0.65), 220.0, 2.0);

    // The processor's timer hands the new render to the audio thread.
    pumpUntil ([] { return false; }, 400);

    // Space plays: the device's callbacks give sound at the notes, the
    // position advances and the roll's playhead follows it.
    ASSERT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    ASSERT_TRUE (p.ownPlaying.load());
    std::vector<float> left, right;
    // 150 blocks of 480 samples are 72000 samples, or 1.5 s. pump joins its thread before it
    // returns, so the two vectors can be read here without a lock.
    device.pump (150, &left, &right); // 1.5 s
    EXPECT_NEAR (p.ownPosition.load(), 1.5, 0.02);
    auto level = [&left] (double a, double b) {
        float peak = 0.0f;
        // The second condition keeps the loop inside the samples collected, whatever times are
        // asked for.
        for (int i = (int) (a * rate); i < (int) (b * rate) && i < (int) left.size(); ++i)
            peak = std::max (peak, std::abs (left[(size_t) i]));
        return peak;
    };
    EXPECT_GT (level (0.3, 0.7), 0.1f);
    // This lies in the gap between 0.8 and 1.0 s. Silence here and sound on both sides show that
    // playback keeps the take's timing.
    EXPECT_LT (level (0.88, 0.92), 0.01f);
    EXPECT_GT (level (1.1, 1.5), 0.1f);
    EXPECT_NEAR (frequencyOf (left.data(), (int) left.size(), rate, 1.15, 1.45), 277.18, 3.0);
    // The message thread was blocked while pump ran, so the roll catches up only once messages are
    // handled again.
    pumpUntil ([&] { return std::abs (view.playhead - p.playhead.load()) < 1e-9; }, 1000);
    EXPECT_NEAR (view.playhead, 1.5, 0.02);
    EXPECT_TRUE (view.playing);
    ASSERT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (p.ownPlaying.load());

    // A saved session, the mix and each track read back, the note moved.
    editor->saveSessionChosen (folder.getChildFile ("Three notes.velmora"));
    {
        // A second processor reads the file, so nothing still held by the window's own can make
        // the check pass.
        MainProcessor reader;
        juce::FileInputStream in (folder.getChildFile ("Three notes.velmora"));
        ASSERT_EQ (reader.readSession (in), 1);
        EXPECT_EQ (reader.takeFilePath, take.getFullPathName());
    }
    // Cleared so that the title checked below can come only from the exports.
    messages.shown.clear();
    exportMix (*editor, folder.getChildFile ("Three notes mix.wav"));
    exportEachTrack (*editor, folder);
    EXPECT_EQ (messages.lastTitle(), "Exported");
    // The track is named after its take, whose file is in that folder already.
    for (const auto* name : { "Three notes mix.wav", "Three notes2.wav" })
    {
        const auto written = readWav (folder.getChildFile (name));
        ASSERT_GT (written.samples.getNumSamples(), 0) << name;
        EXPECT_EQ (written.rate, rate);
        EXPECT_NEAR (frequencyOf (written.samples.getReadPointer (0), written.samples.getNumSamples(), written.rate, 1.15, 1.45), 277.18, 3.0)
            << name;
    }

    // Closing saves "session.bin"; a new window restores take, notes and edit.
    device.stop();
    // The device had to stop first: it holds a pointer to the window's player and would call it
    // again when it is destroyed. From here on p, editor and view refer to objects that are gone.
    window.reset();
    ASSERT_TRUE (autosaveFile().existsAsFile());
    messages.shown.clear();
    window = std::make_unique<VelmoraVocalWindow>();
    auto& restored = *window->processor;
    EXPECT_EQ (restored.takeFilePath, take.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return pitchesOf (restored).size() == 3; }, 30000));
    EXPECT_EQ (pitchesOf (restored), (std::vector<int> { 57, 60, 64 }));
    ASSERT_EQ (restored.retuner->currentEdits().count (1), 1u);
    EXPECT_DOUBLE_EQ (restored.retuner->currentEdits().at (1).cents, 100.0);
    // The first window did save a session file, but a restored autosave does not bring its name
    // back.
    EXPECT_TRUE (window->editor()->sessionFile.isEmpty());
}

TEST (StandaloneEndToEnd, ANoteMovedInALegatoTakeIsTheOnlyOneMovedInTheExports)
{
    installTestModels();
    Settings::instance().set ("words", false);
    autosaveFile().deleteFile();
    ShownMessages messages;
    const auto folder = freshFolder ("StandaloneLegato");
    const auto melody = sungtake::legatoMelody(); // C4 E4 G4 F4 D4 E4 C4 G4 in one breath
    const auto sung = sungtake::legatoTake (rate, melody, 4.2);
    const auto take = writeWavOf (folder.getChildFile ("Legato.wav"), sung.samples);

    auto window = std::make_unique<VelmoraVocalWindow>();
    auto* editor = window->editor();
    ASSERT_NE (editor, nullptr);
    auto& p = *window->processor;
    editor->takeFileChosen (take);
    // The number of notes is left open here, because the analysis may divide a legato line
    // differently from the melody.
    ASSERT_TRUE (pumpUntil ([&] { return ! pitchesOf (p).empty() && editor->noteView.analysis != nullptr; }, 90000))
        << p.analysis.status();
    pumpUntil ([&] { return p.retuner->isCurrent(); }, 30000);

    // The note the analysis found in the middle of the F4, dragged up two semitones.
    auto& view = editor->noteView;
    // Index 3 in the melody is the F4; the index in the analysis is looked up by time and may
    // differ.
    const auto& f4 = melody[3];
    const double middle = f4.start + 0.5 * f4.duration;
    int index = -1;
    // A note counts as holding the middle when it starts at or before it and ends after it, so of
    // two notes that meet exactly there the later one is taken.
    for (size_t i = 0; i < view.analysis->notes.size(); ++i)
        if (const auto& n = view.analysis->notes[i]; n.start <= middle && n.start + n.duration > middle)
            index = (int) i;
    ASSERT_GE (index, 0);
    // MIDI note 65 is F4. The drag below starts at its height, so it would miss a note found
    // elsewhere.
    ASSERT_EQ (view.analysis->notes[(size_t) index].midiNote, 65) << "the models found the F4 elsewhere";
    const juce::Point<float> from { (float) view.timeToX (view.analysis->startTime + middle), (float) view.pitchToY (65.5) };
    const auto to = from - juce::Point<float> (0.0f, 2.0f * (float) (view.pitchToY (60.0) - view.pitchToY (61.0)));
    const juce::ModifierKeys pressed (juce::ModifierKeys::leftButtonModifier);
    view.mouseDown (mouseAt (view, from, pressed, from));
    // Without Alt the note lands on a semitone, so the stored cents also make up for the
    // difference between the sung pitch and an exact F4. That is why they may be a little off 200,
    // and why the checks below use the value read back.
    view.mouseDrag (mouseAt (view, to, pressed, from));
    view.mouseUp (mouseAt (view, to, pressed, from));
    ASSERT_EQ (p.retuner->currentEdits().count (index), 1u);
    const double cents = p.retuner->currentEdits().at (index).cents;
    EXPECT_NEAR (cents, 200.0, 10.0);
    ASSERT_TRUE (pumpUntil ([&] { return p.retuner->isCurrent(); }, 60000));

    exportMix (*editor, folder.getChildFile ("Legato mix.wav"));
    exportEachTrack (*editor, folder);
    EXPECT_EQ (messages.lastTitle(), "Exported");
    for (const auto* name : { "Legato mix.wav", "Legato2.wav" })
    {
        const auto written = readWav (folder.getChildFile (name));
        ASSERT_GT (written.samples.getNumSamples(), 0) << name;
        for (size_t i = 0; i < melody.size(); ++i)
        {
            const double offset = i == 3 ? cents : 0.0;
            // Source and export are measured at the same place in each note, so an error of the
            // measurement itself largely cancels out.
            const double was = centsOfNote (sung.samples.data(), (int) sung.samples.size(), melody[i], melody[i].midi);
            // The search is centred on the pitch the note should have now: with an edit of 200
            // cents the F4 is looked for around 65 + 200 / 100 = 67.
            const double now = centsOfNote (written.samples.getReadPointer (0), written.samples.getNumSamples(), melody[i],
                                            melody[i].midi + offset / 100.0);
            // The unedited notes may drift by 1 cent at most, even those that run straight into
            // the moved one; the moved note gets 5.
            EXPECT_NEAR (now - was, offset, i == 3 ? 5.0 : 1.0) << name << ", note " << i;
        }
    }
}

TEST (StandaloneEndToEnd, WithoutModelsTheWindowSaysWhichModelIsMissing)
{
    // The other tests here install the models themselves, so this removal does not depend on the
    // order in which the tests run.
    appDataFolder().getChildFile ("Models").deleteRecursively();
    autosaveFile().deleteFile();
    ShownMessages messages;
    const auto take = writeThreeSines (freshFolder ("StandaloneNoModels").getChildFile ("Three notes.wav"));
    VelmoraVocalWindow window;
    auto* editor = window.editor();
    editor->takeFileChosen (take);
    ASSERT_TRUE (pumpUntil ([&] { return editor->statusText.startsWith ("Missing model: "); }, 30000)) << editor->statusText;
    // The message has to name the folder, so that the user knows where the model belongs.
    EXPECT_TRUE (editor->statusText.contains (appDataFolder().getChildFile ("Models").getFullPathName()));
    // The roll says it too, not "Drop an audio file here".
    ASSERT_TRUE (pumpUntil ([&] { return editor->noteView.emptyText == editor->statusText; }, 1000)) << editor->noteView.emptyText;
    saveScreenshot (window.createComponentSnapshot (window.getLocalBounds()), "standalone-no-models.png");
}
