/*
 * Drives the editor's WAV exports from the start call to the file on disk or the message shown.
 * Each start leaves a wait that counts in WavExportWait::running(); its timerCallback then writes,
 * gives up or goes on waiting, depending on whether the track's render is current. Most tests call
 * that callback by hand and move TestClock themselves, so ten minutes pass at once, while two run
 * the real message loop. ExportEditor supplies the processor, take, editor, message recorder and
 * fresh folder they work on.
 */
#include "EditorFixture.h"

#include "editor/WavExportCommands.h"
#include "editor/WavExportTimers.h"
#include "retune/HarmonyRetuner.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// At this rate the half-second take is 24000 samples, the length the tests expect in the files.
constexpr double kRate = 48000.0;

/** The WAV file's channel count and length; 0 channels when unreadable. */
std::pair<int, juce::int64> shapeOf (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The stream is released from its owner because the reader takes it over; true has it deleted
    // when the file is not a readable WAV.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    return reader == nullptr ? std::pair<int, juce::int64> { 0, 0 } : std::pair { (int) reader->numChannels, reader->lengthInSamples };
}

/** An editor whose own track has half a second of take, a current render
    (or not yet) and, on request, two harmony voices. */
template <typename Processor>
struct ExportEditor
{
    // Declared first, so it is built before the processor and the editor and destroyed after them.
    ShownMessages messages;
    Processor p;
    // A render is current only for this very analysis object, not for another one with equal
    // values.
    std::shared_ptr<AnalysisResult> lead = leadAnalysis (0.5, 0.0, "Take One.wav");
    std::unique_ptr<VelmoraVocalEditor> editor;
    juce::File folder = freshFolder ("WavExportCommands");

    explicit ExportEditor (bool current = true)
    {
        // The clock is shared by the tests, so each fixture sets it back; the waits are then timed
        // from 1000.
        TestClock::now = 1000;
        // For a stale start the render is built on a second leadAnalysis with the same length and
        // place. It looks alike but belongs to another analysis, so the export has to wait.
        setLead (p, lead, std::vector<float> (24000, 0.5f), kRate, {},
                 current ? renderWithPiece (lead, kRate, 0, { 0.1f }) : renderWithPiece (leadAnalysis (0.5, 0.0), kRate, 0, { 0.1f }));
        editor = std::make_unique<VelmoraVocalEditor> (p);
        editor->millisecondClock = &TestClock::read;
    }
    // The editor refers to the processor, so it goes first. Where a test has already reset it,
    // this does nothing.
    ~ExportEditor() { editor.reset(); }

    // Publishes the render that the constructor leaves out for current == false, this time made
    // from lead itself, which ends the waiting.
    void makeCurrent() { RetunerTestAccess::publish (*p.retuner, renderWithPiece (lead, kRate, 0, { 0.1f })); }

    void addTwoVoices()
    {
        // The number is one less than the interval's name: 2 gives "3rd above", 4 gives "5th
        // above", and 0 is the "Double".
        HarmonyVoice third, twin;
        third.interval = 2;
        twin.interval = 0;
        setHarmonies (p, { third, twin },
                      { mixVoiceOf (voiceRender (lead, std::vector<float> (24000, 0.5f), kRate)),
                        mixVoiceOf (voiceRender (lead, std::vector<float> (24000, 0.25f), kRate)) });
    }
};

using StandaloneExport = ExportEditor<MainProcessor>;
using PluginExport = ExportEditor<VelmoraVocalProcessor>;
} // namespace

TEST (WavExportCommands, AnExportWaitsForTheRenderThenWritesAndRestoresTheView)
{
    StandaloneExport e (false);
    e.addTwoVoices();
    const auto target = e.folder.getChildFile ("Edited.wav");
    // The editor's flag says harmonies while start is given false. The one-channel file below
    // shows that the argument decides, and the flag must still be set afterwards.
    e.editor->dragHarmonies = true;
    auto* wait = EditedWavExport::start (*e.editor, e.p, false, target, &TestClock::read);
    ASSERT_EQ (WavExportWait::running(), 1);
    // One millisecond short of the limit of 600000. The render is still stale, so this tick writes
    // nothing and leaves the wait running for the next one.
    TestClock::now += 599999;
    wait->timerCallback();
    EXPECT_EQ (WavExportWait::running(), 1);
    EXPECT_FALSE (target.exists());

    e.makeCurrent();
    wait->timerCallback();
    EXPECT_EQ (WavExportWait::running(), 0);
    EXPECT_EQ (shapeOf (target), (std::pair<int, juce::int64> { 1, 24000 })); // the take, not the harmonies chosen later
    EXPECT_TRUE (e.editor->dragHarmonies);
    EXPECT_EQ (e.editor->shown, &e.p);
    EXPECT_TRUE (e.messages.shown.empty());
}

TEST (WavExportCommands, AnExportGivesUpAfterTenMinutesUnlessTheAudioIsMissing)
{
    {
        StandaloneExport e (false);
        auto* wait = EditedWavExport::start (*e.editor, e.p, false, e.folder.getChildFile ("Late.wav"), &TestClock::read);
        // Exactly the limit: 600000 ms already counts as too late, where 599999 in the test above
        // did not.
        TestClock::now += 600000;
        wait->timerCallback();
        EXPECT_EQ (WavExportWait::running(), 0);
        ASSERT_EQ (e.messages.shown.size(), 1u);
        const auto& m = e.messages.shown[0];
        EXPECT_EQ (m.title, "Not saved");
        EXPECT_EQ (m.text, "Late.wav was not written: the edits were still being sung after 10 minutes. Try again once they are.");
        EXPECT_EQ (m.icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (m.attachedTo, nullptr);
    }
    {
        // The plug-in is needed here, since takeComplete does not make a standalone take count as
        // missing. The render is stale and the time is up as well, so the text shows which reason
        // wins.
        PluginExport e (false);
        e.p.takeComplete = false; // the take's audio absent; that is said first
        auto* wait = EditedWavExport::start (*e.editor, e.p, false, e.folder.getChildFile ("Absent.wav"), &TestClock::read);
        TestClock::now += 600000;
        wait->timerCallback();
        EXPECT_EQ (e.messages.lastText(), "Absent.wav was not written: this take's audio is not on this computer yet. "
                                          "Play the track through once, start to end, then save it.");
        EXPECT_FALSE (e.folder.getChildFile ("Absent.wav").exists());
    }
    {
        StandaloneExport e (false);
        // The voices are rendered from the current lead, but the lead's own render is stale, and
        // that alone keeps the harmony export waiting.
        e.addTwoVoices();
        auto* wait = HarmonyWavExport::start (*e.editor, e.p, e.folder.getChildFile ("Voices"), "Velmora Vocal - Take", &TestClock::read);
        TestClock::now += 599999;
        wait->timerCallback();
        EXPECT_TRUE (e.messages.shown.empty());
        // This millisecond brings the total to 600000, the same limit as for the edited take.
        TestClock::now += 1;
        wait->timerCallback();
        EXPECT_EQ (WavExportWait::running(), 0);
        EXPECT_EQ (e.messages.lastText(), "The harmonies were not written: they were still being sung after 10 minutes. Try again once they are.");
        EXPECT_FALSE (e.folder.getChildFile ("Voices").exists());
    }
}

TEST (WavExportCommands, AnExportWhoseTrackOrEditorWentDoesNothing)
{
    {
        StandaloneExport e;
        // A second track inside the same processor, so that it can be removed while the editor and
        // the main track stay.
        auto* child = e.p.addTrack (writeStereoWav ("Export child.wav", 44100.0, 4410).getFullPathName(), nullptr);
        ASSERT_NE (child, nullptr);
        auto* wait = EditedWavExport::start (*e.editor, *child, false, e.folder.getChildFile ("Child.wav"), &TestClock::read);
        auto* harmonies = HarmonyWavExport::start (*e.editor, *child, e.folder.getChildFile ("Voices"), "P", &TestClock::read);
        // Both waits were started on this track and have not ticked yet. Each must notice that it
        // is gone before using it, and end without a file, a folder or a message.
        e.p.removeTrack (child);
        wait->timerCallback();
        harmonies->timerCallback();
        EXPECT_EQ (WavExportWait::running(), 0);
        EXPECT_TRUE (e.messages.shown.empty());
        EXPECT_EQ (e.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
    {
        StandaloneExport e;
        auto* wait = EditedWavExport::start (*e.editor, e.p, false, e.folder.getChildFile ("NoEditor.wav"), &TestClock::read);
        // Here the processor stays and the editor goes, so the tick must not reach for the editor
        // it was started with.
        e.editor.reset();
        wait->timerCallback();
        EXPECT_EQ (WavExportWait::running(), 0);
        EXPECT_FALSE (e.folder.getChildFile ("NoEditor.wav").exists());
    }
}

TEST (WavExportCommands, EachHarmonyGoesIntoAFileNamedAfterItsInterval)
{
    StandaloneExport e;
    e.addTwoVoices();
    const auto folder = e.folder.getChildFile ("Voices");
    auto* wait = HarmonyWavExport::start (*e.editor, e.p, folder, "Velmora Vocal - Take", &TestClock::read);
    // The render is current from the start, so the first tick writes both files and creates the
    // folder, which did not exist before.
    wait->timerCallback();
    EXPECT_EQ (WavExportWait::running(), 0);
    EXPECT_EQ (shapeOf (folder.getChildFile ("Velmora Vocal - Take (harmony 1, 3rd above).wav")), (std::pair<int, juce::int64> { 1, 24000 }));
    EXPECT_EQ (shapeOf (folder.getChildFile ("Velmora Vocal - Take (harmony 2, Double).wav")), (std::pair<int, juce::int64> { 1, 24000 }));

    // Again into the same folder: names not yet taken.
    const auto again = writeHarmonyWavs (*e.editor, folder, "Velmora Vocal - Take").written;
    // Called directly, without a wait. Both names are taken by the first run, so the new files get
    // a number before the extension and the earlier ones are not replaced.
    ASSERT_EQ (again.size(), 2);
    EXPECT_EQ (juce::File (again[0]).getFileName(), "Velmora Vocal - Take (harmony 1, 3rd above)(2).wav");
}

TEST (WavExportCommands, TheDragModeChoosesTheSingingOrTheHarmonies)
{
    StandaloneExport e;
    e.addTwoVoices();
    auto& editor = *e.editor;
    EXPECT_EQ (editor.audioChip.label, "Drag audio");
    const auto file = e.folder.getChildFile ("Out.wav");

    // A mode sets two flags: dragHarmonies picks the harmonies over the singing, and
    // dragAllHarmonies picks one file per voice over the mix. writeEditedWav follows the first
    // one.
    editor.setDragMode (VelmoraVocalEditor::DragMode::harmoniesMixed);
    EXPECT_TRUE (editor.dragHarmonies);
    EXPECT_FALSE (editor.dragAllHarmonies);
    EXPECT_EQ (editor.audioChip.label, "Drag harmony");
    EXPECT_EQ (editor.writeEditedWav (file), file.getFullPathName());
    EXPECT_EQ (shapeOf (file).first, 2); // the harmonies, stereo

    editor.setDragMode (VelmoraVocalEditor::DragMode::eachHarmony);
    EXPECT_TRUE (editor.dragAllHarmonies);
    EXPECT_EQ (editor.audioChip.label, "Drag harmonies");

    editor.setDragMode (VelmoraVocalEditor::DragMode::singingAsEdited);
    EXPECT_FALSE (editor.dragHarmonies);
    EXPECT_TRUE (editor.dragAllHarmonies); // left as it was
    EXPECT_EQ (editor.audioChip.label, "Drag audio");
    // Writes to the same Out.wav as before. The channel count falling from 2 to 1 shows that a
    // write that succeeds replaces the old file.
    EXPECT_EQ (editor.writeEditedWav (file), file.getFullPathName());
    EXPECT_EQ (shapeOf (file).first, 1); // the mono take

    // A write that fails gives "" and leaves the old file.
    const auto old = e.folder.getChildFile (longestFileName (".wav"));
    // The name is already as long as a file name may be, so the longer temporary name cannot be
    // made and the write fails before the target is touched.
    ASSERT_TRUE (writeOldFile (old, "old"));
    EXPECT_EQ (editor.writeEditedWav (old), "");
    EXPECT_EQ (old.loadFileAsString(), "old");
}

TEST (WavExportCommands, AFailedExportSaysTheFileCouldNotBeWritten)
{
    StandaloneExport e;
    const auto old = e.folder.getChildFile (longestFileName (".wav"));
    ASSERT_TRUE (writeOldFile (old, "old"));
    // Start and tick go in one expression because the render is current: the first tick tries the
    // write, fails and reports the whole path.
    EditedWavExport::start (*e.editor, e.p, false, old, &TestClock::read)->timerCallback();
    EXPECT_EQ (e.messages.lastTitle(), "Not saved");
    EXPECT_EQ (e.messages.lastText(), "The file could not be written to " + old.getFullPathName());
    EXPECT_EQ (old.loadFileAsString(), "old");
}

TEST (WavExportCommands, AChosenFileIsWrittenAsWavOnceTheTimerRuns)
{
    StandaloneExport e;
    // An empty File stands for no choice, so no wait may start.
    e.editor->exportEditedWav (juce::File());
    EXPECT_EQ (WavExportWait::running(), 0);
    // The extension is turned into .wav, since the content is WAV whatever was typed; mix.aiff
    // itself must never appear.
    e.editor->exportEditedWav (e.folder.getChildFile ("mix.aiff"));
    ASSERT_EQ (WavExportWait::running(), 1);
    // The wait's own timer has to fire here, so the message loop runs in steps of 20 ms, for about
    // 2 seconds at most, and stops as soon as the wait has ended.
    for (int i = 0; i < 100 && WavExportWait::running() > 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (WavExportWait::running(), 0);
    EXPECT_EQ (shapeOf (e.folder.getChildFile ("mix.wav")).first, 1);
    EXPECT_FALSE (e.folder.getChildFile ("mix.aiff").exists());

    // Nothing to save without an analysis.
    VelmoraVocalProcessor empty;
    VelmoraVocalEditor emptyEditor (empty);
    // With no analysis this returns before a file chooser is made, so the pointer stays null.
    emptyEditor.saveWavAs();
    EXPECT_EQ (emptyEditor.chooser, nullptr);
}

TEST (WavExportCommands, ANameTypedWithoutItsExtensionReplacesTheWavOfThatNameOnlyWhenAsked)
{
    // "Take One" typed where the take "Take One.wav" lies: the take is only
    // written over when the user says so.
    StandaloneExport e;
    const auto take = e.folder.getChildFile ("Take One.wav");
    // The answer doubles as the expected number of waits: 0 declines and starts none, 1 accepts
    // and starts one.
    for (const int answer : { 0, 1 })
    {
        // Written anew for each answer. Plain text has 0 channels for shapeOf, so the single
        // channel found after a yes proves the take was replaced.
        ASSERT_TRUE (take.replaceWithText ("the take"));
        e.messages.shown.clear();
        e.editor->exportEditedWav (e.folder.getChildFile ("Take One"));
        ASSERT_EQ (e.messages.shown.size(), 1u);
        EXPECT_EQ (e.messages.lastTitle(), "Replace Take One.wav?");
        // Nothing may start while the question is still open.
        EXPECT_EQ (WavExportWait::running(), 0);
        // Copied out of the list first, so the callback stays alive even if answering it shows
        // another message and the list grows.
        const auto answered = e.messages.shown[0].answered;
        answered (answer);
        EXPECT_EQ (WavExportWait::running(), answer);
        for (int i = 0; i < 100 && WavExportWait::running() > 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        if (answer == 1)
        {
            EXPECT_EQ (shapeOf (take).first, 1);
        }
        else
        {
            EXPECT_EQ (take.loadFileAsString(), "the take");
        }
    }
}

TEST (WavExportCommands, AFailedRenderEndsTheWaitAtOnceAndSaysSo)
{
    // The first two cases fail the lead's render, once for each kind of export. The third fails
    // the render of a voice while the lead's stays current.
    enum Failing { leadOfTheEditedTake, leadOfTheHarmonies, harmonyVoice };
    for (const Failing failing : { leadOfTheEditedTake, leadOfTheHarmonies, harmonyVoice })
    {
        SCOPED_TRACE (failing);
        StandaloneExport e;
        e.addTwoVoices();
        if (failing == harmonyVoice)
        {
            e.p.harmonyRetuners.reserve (4); // the list never moves
            auto& voice = *e.p.harmonyRetuners.emplace_back (std::make_unique<HarmonyRetuner> (*e.p.retuner));
            // The list owns the voice and the slot is a plain pointer to it, which is why the list
            // must not move it.
            e.p.harmonySlots[0] = &voice;
            e.p.harmonyCount = 1;
            ASSERT_TRUE (failNextRender (voice.retuner, [&] {
                voice.retuner.setAnalysis (e.lead, std::make_shared<std::vector<float>> (24000, 0.5f), kRate, {});
            }));
        }
        else
        {
            // An edit of 100 cents makes the retuner render again, and failNextRender makes that
            // render fail.
            EditMap edits;
            edits[0].cents = 100.0;
            ASSERT_TRUE (failNextRender (*e.p.retuner, [&] { e.p.retuner->post (edits); }));
        }

        // The clock has not moved since the start, so a wait that ends on this first tick ends
        // because of the failure and not because of the time limit.
        if (failing == leadOfTheEditedTake)
            EditedWavExport::start (*e.editor, e.p, false, e.folder.getChildFile ("Edited.wav"), &TestClock::read)->timerCallback();
        else
            HarmonyWavExport::start (*e.editor, e.p, e.folder.getChildFile ("Voices"), "P", &TestClock::read)->timerCallback();
        EXPECT_EQ (WavExportWait::running(), 0) << "no wait for a render that will not come";
        EXPECT_EQ (e.messages.lastTitle(), "Not saved");
        EXPECT_EQ (e.messages.lastText(),
                   failing == leadOfTheEditedTake
                       ? "Edited.wav was not written: the edits could not be sung (the render failed). Edit again to retry, then save it."
                       : "The harmonies were not written: they could not be sung (the render failed). Edit again to retry, then save them.");
        // The folder "Voices" must not be left behind either, not even empty.
        EXPECT_EQ (e.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST (WavExportCommands, HarmoniesThatCouldNotBeWrittenAreNamed)
{
    StandaloneExport e;
    HarmonyVoice third, twin, fifth;
    third.interval = 2;
    twin.interval = 0;
    fifth.interval = 4;
    auto unrendered = voiceRender (e.lead, {}, kRate); // no samples: nothing to write
    setHarmonies (e.p, { third, twin, fifth },
                  { mixVoiceOf (voiceRender (e.lead, std::vector<float> (24000, 0.5f), kRate)), mixVoiceOf (unrendered),
                    mixVoiceOf (voiceRender (e.lead, std::vector<float> (24000, 0.25f), kRate)) });
    const auto folder = e.folder.getChildFile ("Voices");
    HarmonyWavExport::start (*e.editor, e.p, folder, "Take", &TestClock::read)->timerCallback();

    // Two of three voices are written: an empty one does not stop those after it, and the fifth
    // keeps its place in the name as harmony 3 instead of moving up to 2.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
    EXPECT_TRUE (folder.getChildFile ("Take (harmony 3, 5th above).wav").existsAsFile());
    EXPECT_EQ (e.messages.lastTitle(), "Some harmonies not saved");
    EXPECT_EQ (e.messages.lastText(),
               "These harmonies could not be written to " + folder.getFullPathName() + ": harmony 2 (Double). The others are there.");
}

TEST (WavExportCommands, AnExportWhoseTrackWentIgnoresANewTrackAtItsAddress)
{
    StandaloneExport e;
    // Makes two tracks one after the other at the same address, which the ASSERT_EQ below
    // confirms. A wait that compared addresses would take the second for the first.
    OneAddress place;
    auto& removed = place.make();
    const auto target = e.folder.getChildFile ("Removed.wav");
    auto* wait = EditedWavExport::start (*e.editor, removed, false, target, &TestClock::read);

    auto& added = place.make();
    ASSERT_EQ (&added, &removed);
    // The editor does find the new track by its id, so the wait cannot end merely because the
    // editor knows no track there.
    ASSERT_NE (e.editor->trackWithId (added.instanceId), nullptr);
    setLead (added, e.lead, std::vector<float> (24000, 0.5f), kRate, {}, renderWithPiece (e.lead, kRate, 0, { 0.1f }));
    ASSERT_TRUE (added.retuner->isCurrent()); // ready to be written, were it the track waited for
    wait->timerCallback();
    EXPECT_EQ (WavExportWait::running(), 0);
    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (e.messages.shown.empty());
}
