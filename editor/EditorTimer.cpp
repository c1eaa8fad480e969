// The editor's 16 ms tick. The window has no thread of its own and hears
// almost nothing from its track: every tick compares what the shown track,
// its Analysis, its lead Retuner and the host report with what the window
// last showed, and brings up to date only what differs. A tick in which
// nothing changed repaints nothing; repaints are limited to what changed
// (two 15 px playhead strips, the 260 x 30 singing text, the 50 px header).
// Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "core/NoteSet.h"
#include "processor/VelmoraVocalProcessor.h"

#include <cmath>

namespace
{
// Polls the shown track and brings the window into line with it. Each step compares a live value
// with the copy kept from the last time it was shown, and stores the new value as it updates the
// display, so an unchanged value costs only the comparison. takeLeadResult handles a newly
// published result: it decides whether this is the same take again, and from that what happens to
// the selection, the edits and the history. Some steps depend on earlier ones: foreign edits are
// looked for only once the lead result has been taken, and the timing check comes before the
// buttons that use it.
constexpr juce::uint32 openConfirmMs = 4000;
// The program's empty roll without a take, as the constructor sets it.
const juce::String standaloneEmptyText = "Drop an audio file here, or open one";

/** True when the track is one of the owner's extra tracks. */
bool isExtraTrackOf (const VelmoraVocalProcessor& owner, const VelmoraVocalProcessor& track)
{
    // Tracks are compared by address, so this asks for the very same object and not for one with
    // equal content.
    for (const auto& child : owner.extraTracks)
        if (child.get() == &track)
            return true;
    return false;
}

bool hasNotes (const std::shared_ptr<AnalysisResult>& r)
{
    return r != nullptr && ! r->notes.empty();
}
} // namespace

// Runs the numbered steps in order on the track that is shown when the tick begins. Track values
// are polled, so a change that arrives after its step has run is picked up by the next tick.
void VelmoraVocalEditor::timerCallback()
{
    auto& track = *shown;
    auto& retuner = *track.retuner;
    const auto now = millisecondClock();
    const auto repaintHeader = [this] {
        if (getWidth() > 0 && getHeight() > 0)
            repaint (0, 0, getWidth(), juce::jmin (getHeight(), 50));
    };

    // For changes of the lane strip's data: besides the repaint, it tells whoever has set
    // onChanged.
    const auto laneStripChanged = [this] {
        laneStrip.repaint();
        if (laneStrip.onChanged)
            laneStrip.onChanged();
    };

    // 1. Harmony display.
    if (track.harmonyEditsVersion != lastHarmonyBuilds || &track != lastHarmonyTrack)
        refreshHarmonies();

    // 2. Track tabs.
    ++tickCount;
    // Thirty ticks of 16 ms are about half a second.
    if (tickCount % 30 == 0 && trackTabs.isVisible())
        refreshTrackTabs();

    // 3. Open button.
    if (track.standalone)
    {
        if (openClickTime != 0)
        {
            // openClickTime is 0 when no click is waiting. While one is, the button is refreshed
            // on every tick, and after 4000 ms the click lapses; the refresh that follows then
            // already sees the cleared value.
            if (now - openClickTime >= openConfirmMs)
                openClickTime = 0;
            refreshOpenButton();
        }
        else if (tickCount % 30 == 0)
        {
            refreshOpenButton();
        }
    }

    // 4. Keyboard focus, once.
    if (! focusGrabbed && isShowing())
    {
        focusGrabbed = true;
        grabKeyboardFocus();
    }

    // 5. The enclosing window's limits, once.
    if (! limitsSet)
        if (auto* window = findParentComponentOfClass<juce::ResizableWindow>(); window != nullptr && window->isShowing())
        {
            limitsSet = true;
            // The limits are meant for the editor but are set on the window, so the frame's share
            // is added. A 1010 x 540 window around a 1000 x 500 editor gives dw = 10 and dh = 40,
            // and a minimum of 970 x 520.
            const int dw = window->getWidth() - getWidth(), dh = window->getHeight() - getHeight();
            window->setResizeLimits (960 + dw, 480 + dh, 3000 + dw, 2000 + dh);
        }

    // 6. Playhead and paging.
    {
        const double position = track.playhead.load();
        const bool playing = track.hostPlaying.load() || track.deviceOutOpen.load();
        if (! juce::exactlyEqual (position, noteView.playhead) || playing != noteView.playing)
        {
            const double startBefore = noteView.view.viewStart;
            const double oldPosition = noteView.playhead;
            // A fresh start of playback makes the view follow again, even if it was moved by hand
            // before. This has to be tested before noteView.playing is overwritten below.
            if (playing && ! noteView.playing)
                noteView.userMovedView = false;
            noteView.playhead = position;
            noteView.playing = playing;
            const int rollWidth = noteView.getWidth();
            if (playing && noteView.followPlayhead && ! noteView.userMovedView && rollWidth > NoteView::keyboardWidth)
            {
                // Paging is judged by the target view, not the one on screen, so that a page turn
                // still being animated does not set off another. With 1000 px of roll at 100 px
                // per second, 10 s are visible; from a start of 20 the page turns once the
                // playhead passes 28.8, and the new start lies 1 s before the playhead.
                const double visible = (rollWidth - NoteView::keyboardWidth) / noteView.target.pixelsPerSecond;
                const double start = noteView.target.viewStart;
                if (position < start || position > start + 0.88 * visible)
                {
                    noteView.target.viewStart = position - 0.1 * visible;
                    noteView.anchorX = -1.0f;
                    noteView.startViewAnimation();
                }
            }
            // If the view itself moved, everything in the roll has shifted and a full repaint is
            // needed; otherwise the two strips are enough.
            if (! juce::exactlyEqual (noteView.view.viewStart, startBefore))
            {
                noteView.repaint();
            }
            else
            {
                // The strip reaches 7 px to either side of the playhead's column. It is repainted
                // at the old position to erase the line and at the new one to draw it.
                const auto stripAt = [this] (double t) {
                    const int x = (int) std::floor (noteView.view.pixelsPerSecond * (t - noteView.view.viewStart)
                                                    + NoteView::keyboardWidth);
                    noteView.repaint (x - 7, NoteView::rulerHeight, 15, noteView.getHeight() - NoteView::rulerHeight);
                };
                stripAt (oldPosition);
                stripAt (position);
            }
        }
    }

    // 7. Texts for an empty roll: in the plug-in by the ARA state and the
    // host; in the program, a take file that gave no notes says why (a
    // missing model, say) in place of asking for a file.
    if (! track.standalone)
    {
        auto [title, body] = emptyRollTexts();
        if (title != noteView.emptyText || body != noteView.emptyBody)
        {
            noteView.emptyText = title;
            noteView.emptyBody = body;
            noteView.repaint();
        }
    }
    else
    {
        const auto status = track.analysis.status();
        // The status replaces the invitation only if a file was given, no result exists, nothing
        // is running and there is a text to show.
        const bool failed = track.takeFilePath.isNotEmpty() && retuner.analysis() == nullptr && ! track.analysis.busy.load()
                            && status.isNotEmpty();
        if (const auto title = failed ? status : standaloneEmptyText; title != noteView.emptyText)
        {
            noteView.emptyText = title;
            noteView.repaint();
        }
    }

    // 8. Play range.
    if (track.standalone)
    {
        // An extra track has no play range of its own here: it shows that of the track that owns
        // it.
        auto& from = isExtraTrackOf (processor, track) ? processor : track;
        noteView.setPlayRange (from.ownLoopStart.load(), from.ownLoopEnd.load(), from.ownLoop.load(), true);
    }
    else
    {
        noteView.setPlayRange (track.hostLoopStart.load(), track.hostLoopEnd.load(), track.hostLooping.load(), false);
    }

    // 9. A new result in the lead Retuner.
    takeLeadResult();
    const auto lead = retuner.analysis();

    // 10. Edits made elsewhere (another window, undo).
    if (retuner.getEditGeneration() != lastEditGeneration && noteView.dragMode == 0 && lead == lastSeenAnalysis)
    {
        lastEditGeneration = retuner.getEditGeneration();
        if (noteView.edits != retuner.currentEdits())
        {
            noteView.setEdits (retuner.currentEdits());
            refreshWords();
        }
    }

    // 11. Newest render.
    if (auto render = retuner.newestResult(); render != noteView.latestRender)
    {
        noteView.latestRender = std::move (render);
        noteView.buildLevelLine();
        noteView.repaint();
    }

    // 12. Notes being sung.
    {
        const auto unsung = noteView.editedNoteFlags();
        const int count = (int) std::count (unsung.begin(), unsung.end(), (uint8_t) 1);
        juce::String text;
        if (count > 0)
        {
            // While notes are being sung the roll is redrawn on every third tick, about every 48
            // ms, rather than on each one.
            if (++singingTick % 3 == 0)
                noteView.repaint();
            singingNotes = count;
            text << "Singing " << count << (count == 1 ? " note" : " notes") << juce::String::fromUTF8 ("\xe2\x80\xa6 ")
                 << juce::roundToInt (retuner.progress.load() * 100.0) << "%";
        }
        else
        {
            // One last repaint when the count falls to 0, so that the roll does not keep the marks
            // of notes already finished.
            if (singingNotes > 0)
                noteView.repaint();
            singingNotes = 0;
        }
        if (text != noteView.statusText)
        {
            noteView.statusText = text;
            noteView.repaint (noteView.getWidth() - 260, NoteView::rulerHeight, 260, 30);
        }
    }

    // 13. Tools and words.
    if (hasNotes (lead) != toolPill.isVisible())
        refreshWords();

    // 14. Edit panel.
    if (editPanel.isVisible())
    {
        auto& in = panelInputs;
        const bool rendering = retuner.rendering.load();
        auto scale = scaleName (track.userKey.load());
        // While the lead render runs the panel pulses its rendering dot, so it hears every tick.
        // The edits are compared (no copy) and taken only when they changed,
        // into the nodes the last ones had.
        const bool editsChanged = ! in.valid || in.edits != noteView.edits;
        // in.valid is false until the panel has been filled once, which forces the first update
        // whatever the other fields hold.
        if (editsChanged || in.analysis != noteView.analysis.get() || rendering || in.rendering != rendering
            || in.selection != noteView.selection || in.scale != scale)
        {
            in.analysis = noteView.analysis.get();
            in.selection = noteView.selection;
            if (editsChanged)
                in.edits = noteView.edits;
            in.rendering = rendering;
            in.scale = scale;
            in.valid = true;
            editPanel.showSelection (targetNotes(), noteView.edits, rendering, noteView.selection.empty(), std::move (scale));
        }
        refreshEditPanel();
        if (lead != nullptr)
        {
            const bool changeable = ! lead->noteProbabilities.empty() && ! lead->pitchLine.frames.empty();
            // A separation that has been asked for but is not yet in the lead result stays on the
            // panel, so the control does not jump back meanwhile. Once the result's sensitivity is
            // within 1e-6 of it, the pending value becomes -1, meaning none, and the panel follows
            // the result.
            if (pendingSeparation >= 0.0 && std::abs (pendingSeparation - lead->sensitivity) > 1e-6)
            {
                editPanel.setSeparation (pendingSeparation, changeable);
            }
            else
            {
                pendingSeparation = -1.0;
                editPanel.setSeparation (lead->sensitivity, changeable);
            }
        }
    }

    // 15. Scale.
    if (noteView.scaleCode != track.userKey.load())
    {
        noteView.scaleCode = track.userKey.load();
        noteView.repaint();
    }

    // 16. Timing edits.
    if (lead != timingAnalysis)
    {
        // The time map is examined once per result and the answer kept, instead of being derived
        // again on each tick.
        timingAnalysis = lead;
        timingEdited = lead != nullptr && ! timeMapOf (*lead).knots.empty();
    }

    // 17. Edited / Original enabled.
    {
        // A take counts as edited if it has note edits or a time map with knots, so either one
        // makes the comparison with the original available.
        const bool edited = ! noteView.edits.empty() || timingEdited;
        editedButton.setEnabled (edited);
        originalButton.setEnabled (edited);
    }

    // 18. Audio chip.
    if (const bool current = retuner.isCurrent(); current != renderCurrentShown)
    {
        renderCurrentShown = current;
        audioChip.setEnabled (hasNotes (track.analysis.result()) && current);
        audioChip.setTooltip (current ? "Drag the singing as edited into the DAW (drop it at the project's start), or save it from the arrow"
                                      : "The edits are being sung: the audio can be dragged out once they are");
    }

    // 19. Edited or original.
    if (originalButton.getToggleState() != track.hearAsSung.load())
        (track.hearAsSung.load() ? originalButton : editedButton).setToggleState (true, juce::dontSendNotification);

    // 20. Live pitch line.
    if (const int mark = track.liveLine.changeCount.load(); mark != liveLineMark)
    {
        liveLineMark = mark;
        noteView.repaint();
    }

    // 21. Words panel: the word at the playhead.
    if (sidePanel == 2)
    {
        // -1 stands for no word and is also the value while the host is not playing, which clears
        // the highlight.
        int word = -1;
        if (track.hostPlaying.load())
        {
            const double t = track.playhead.load();
            for (size_t i = 0; i < wordsOnNotes.size(); ++i)
                if (wordsOnNotes[i].start <= t && t < wordsOnNotes[i].end)
                {
                    word = (int) i;
                    break;
                }
        }
        if (word != wordShown)
        {
            wordShown = word;
            lyricsPanel.playingWord = word;
            lyricsPanel.flow.repaint();
            if (word >= 0)
                lyricsPanel.showWord (word);
        }
    }

    // 22. Bars.
    noteView.setBeatGrid (barGrid());

    // 23. Follow flag.
    if (noteView.followPlayhead != track.newFollow.load())
        noteView.followPlayhead = track.newFollow.load();

    // 24. Adoption for another track.
    if (&track != &processor)
    {
        const auto published = track.analysis.result();
        // Any one of the three is enough, so a new status text is taken over even when the result
        // and the words stay the same.
        if (published != adoptedResult || track.analysis.syllables() != adoptedWords || track.analysis.status() != adoptedStatus)
            adoptAnalysis();
    }

    // 25. Track refresh.
    if (++tabTickCount % 15 == 0)
    {
        refreshTrackTabs();
        refreshOtherTracks();
    }

    // 26. Notice.
    if (currentNoticeState() != noticeState)
        showNotice();

    // 27. Overview.
    overview.followView();

    // 28. Spectrum button.
    if (spectrumButton.getToggleState() != track.newSpectrum.load())
    {
        spectrumButton.setToggleState (track.newSpectrum.load(), juce::dontSendNotification);
        // The strip takes its height from the note view, so showing or hiding it requires a new
        // layout; resized() reads the same flag.
        resized();
    }

    // 29. Spectrum strip.
    spectrumStrip.followView();

    // 30. Voice traits: the air lane, the five lanes and the learning.
    if (auto traits = retuner.currentTraits(); traits != laneStrip.traits)
    {
        // The new traits are put in place before the take is measured and the profile learned, and
        // the change is announced once, after all three calls.
        laneStrip.setTraits (std::move (traits));
        laneStrip.measureTake();
        laneStrip.learnProfile();
        laneStripChanged();
    }

    // 31. Phone line of the published result: the notes' vowels and their learning.
    {
        const auto phones = track.analysis.phones();
        const auto published = track.analysis.result();
        // Phones and result are published separately, so a line counts only if it carries the
        // result's id. With phones of result 7 and a published result 8 the line is null, and the
        // strip drops its old one until matching phones arrive.
        auto line = published != nullptr && phones.resultId == published->id ? phones.line : nullptr;
        if (line != laneStrip.phoneLine)
        {
            laneStrip.phoneLine = std::move (line);
            laneStrip.vowelsOfNotes();
            laneStrip.learnVowels();
            laneStripChanged();
        }
    }

    // 32. Compare view.
    laneStrip.followView();

    // 33. Spectrum choice.
    if (track.viewFlagB.load() != spectrumChoiceShown)
    {
        spectrumChoiceShown = track.viewFlagB.load();
        spectrumStrip.repaint();
    }

    // 34. Play button.
    auto& transport = isExtraTrackOf (processor, track) ? processor : track;
    if (const bool playing = transport.hostPlaying.load() || transport.deviceOutOpen.load(); playing != playButton.playing)
    {
        playButton.playing = playing;
        playButton.repaint();
    }

    // 35. Play button enabled, add button.
    if (track.standalone)
    {
        const bool hasTake = processor.takeLength.load() > 0.0;
        playButton.setEnabled (hasTake);
        if (addButton.isVisible() != hasTake)
        {
            addButton.setVisible (hasTake);
            // A hidden button takes no room in the footer row, so its neighbours have to be placed
            // again.
            resized();
        }
    }
    else
    {
        playButton.setEnabled (hasNotes (track.analysis.result()));
    }

    // 36. Capture and transcribe (plug-in).
    if (! track.standalone)
    {
        const auto from = track.takeCapture.heardFrom(), to = track.takeCapture.heardTo();
        const double rate = track.takeCapture.captureRate();
        // Samples heard divided by the rate: from 48000 to 144000 at 48 kHz is 2 s. A negative
        // start, an empty span or an unknown rate gives 0 instead of a meaningless length or a
        // division by zero.
        const double seconds = from >= 0 && to > from && rate > 0.0 ? (double) (to - from) / rate : 0.0;
        const bool recording = track.listening.load() && track.hostPlaying.load();
        // A sine with a period of 1.6 s that swings between 0.2 and 1.0: 400 ms into the period it
        // is 1.0, at 1200 ms it is 0.2.
        const float glow = recording ? (float) (std::sin (juce::MathConstants<double>::twoPi * (double) (now % 1600) / 1600.0) * 0.4 + 0.6)
                                     : 1.0f;
        // The differences are taken from what the button last showed, so slow changes add up until
        // they reach a threshold, and a steady state causes no repaint.
        if (recording != captureButton.recording || std::abs (seconds - captureButton.elapsedSeconds) >= 0.5
            || std::abs (glow - captureButton.glowLevel) >= 0.02f)
        {
            captureButton.recording = recording;
            captureButton.elapsedSeconds = seconds;
            captureButton.glowLevel = glow;
            captureButton.repaint();
        }
        if (captureButton.getToggleState() != track.listening.load())
            captureButton.setToggleState (track.listening.load(), juce::dontSendNotification);
        // A capture is offered for transcription only once it is longer than half a second and no
        // analysis is running.
        if (const bool offer = ! track.analysis.busy.load() && seconds > 0.5; offer != transcribeButton.isVisible())
        {
            transcribeButton.setVisible (offer);
            resized();
        }
    }

    // 37. Guide balance.
    if (std::abs (guideMix.value - track.guideMix.load()) > 0.0001f && ! guideMix.isMouseButtonDown())
        guideMix.showValue (track.guideMix.load());

    // 38. Route hint and a failed render.
    const bool hintNow = track.ownPlaybackStalled() || track.deviceOutOpen.load();
    if (const bool failedNow = retuner.renderFailed(); hintNow != hintShown || failedNow != renderFailedShown)
    {
        hintShown = hintNow;
        renderFailedShown = failedNow;
        statusText = statusLine();
        repaintHeader();
    }

    // 39. Analysis progress.
    {
        const bool busy = track.analysis.busy.load();
        const double progress = track.analysis.progress.load();
        const double words = track.analysis.wordsProgress.load();
        // Half a percent is 0.7 px on the 140 px bar, so smaller steps would not be visible.
        if (busy != analysing || std::abs (progress - analysisProgress) > 0.005 || std::abs (words - wordsProgress) > 0.005)
        {
            analysing = busy;
            analysisProgress = progress;
            wordsProgress = words;
            // -1 means that no analysis is running. The roll's progress is compared separately, so
            // progress in the words alone does not repaint it.
            const double shownProgress = busy ? progress : -1.0;
            if (std::abs (shownProgress - noteView.progress) > 0.005)
            {
                noteView.progressTitle = "Finding the notes";
                noteView.progress = shownProgress;
                noteView.repaint();
            }
            statusText = statusLine();
            repaintHeader();
        }
    }
}

// Does nothing until the retuner holds another result than the last one seen. A result with the
// same non-zero id is the same take published again and keeps selection and history; any other,
// including a null one, counts as a new take and loses the selection.
void VelmoraVocalEditor::takeLeadResult()
{
    auto& track = *shown;
    auto& retuner = *track.retuner;
    const auto lead = retuner.analysis();
    if (lead == lastSeenAnalysis)
        return;

    const bool sameTake = lead != nullptr && lastSeenAnalysis != nullptr && lead->id != 0 && lead->id == lastSeenAnalysis->id;
    auto selection = pendingSelection;
    // Done before lastSeenAnalysis is overwritten, because the selected notes are carried from the
    // old note list to the new one. A selection set in advance takes precedence over the carried
    // one.
    if (sameTake && ! selectionPending)
        selection = carriedSelection (lastSeenAnalysis->notes, lead->notes, noteView.selection);
    selectionPending = false;
    lastSeenAnalysis = lead;

    // A new take begins a new history, unless the track's history already belongs to this very
    // result, in which case its steps are kept.
    if (! sameTake && track.historyAnalysis != lead)
    {
        track.clearHistory();
        track.historyAnalysis = lead;
        pushHistory ({ lead, track.analysis.syllables(), retuner.currentEdits(), {} });
    }
    else if (sameTake)
    {
        track.historyAnalysis = lead;
    }

    // A gesture carried over to the same notes published again keeps
    // its own copy of the edits until its release.
    const bool carried = noteView.dragMode != 0 && lead != nullptr && noteView.analysis != nullptr
                         && sameNoteSet (*noteView.analysis, *lead);
    if (! carried)
        noteView.setEdits (retuner.currentEdits());
    // Taken even when a gesture keeps its own edits, so the next comparison does not treat the
    // retuner's present edits as a change made elsewhere.
    lastEditGeneration = retuner.getEditGeneration();
    noteView.setSelection (sameTake ? std::move (selection) : std::vector<int>());
    pendingSelection.clear();
    refreshWords();
}
