// The MIDI chip's menu, its two save commands and the all-tracks merge.
// Message thread.

#include "editor/MidiCommands.h"

#include "core/SafeFileWrite.h"
#include "core/Settings.h"
#include "editor/ExportNames.h"
#include "editor/ReplaceQuestion.h"
#include "editor/VelmoraVocalEditor.h"
#include "persistence/MidiFileWriter.h"
#include "processor/VelmoraVocalProcessor.h"

#include <cmath>
#include <limits>

namespace
{
// The chooser warns only about the name it hands back. saveMidiChosen may still change the
// extension, which is why it asks again through askBeforeReplacing.
constexpr int midiSaveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting;

// Made from its code point, because juce::String takes a plain char literal as ASCII only.
const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

/** The channel after channel: 1 to 9, 11 to 16, then 1 again. */
int nextChannel (int channel)
{
    ++channel;
    // 9 steps over 10 to 11, and 16 goes past the end and back to 1. That gives 15 different
    // channels, so a sixteenth merged track shares channel 1 with the first.
    if (channel == 10)
        return 11;
    return channel > 16 ? 1 : channel;
}

/** The earliest first note on the timeline over the tracks; NaN when none has one. */
double sharedReferenceTime (const std::vector<VelmoraVocalProcessor*>& tracks)
{
    // Infinity lets the first finite time win the comparison. Only each track's front note is
    // looked at, which relies on the notes being in start order. Tracks starting at 4.0 s and 2.0
    // s with first notes at 0.5 s and 1.0 s give 4.5 and 3.0, so 3.0 is returned.
    auto earliest = std::numeric_limits<double>::infinity();
    for (auto* track : tracks)
        if (const auto result = track->analysis.result(); result != nullptr && ! result->notes.empty())
            if (const auto t = result->startTime + result->notes.front().start; std::isfinite (t))
                earliest = std::min (earliest, t);
    return std::isfinite (earliest) ? earliest : std::numeric_limits<double>::quiet_NaN();
}

/** Flips an option of the track and stores the track's three as the defaults. */
void toggleMidiOption (VelmoraVocalProcessor& track, std::atomic<bool>& option)
{
    // option is one of the track's own three flags, so it has to be flipped before the line below
    // reads all three; otherwise the old value would become the default.
    option.exchange (! option.load());
    Settings::instance().setMidiDefaults (track.midiSnap.load(), track.midiBend.load(), track.midiVelocity.load());
}

void showNotSaved (VelmoraVocalEditor& editor, const juce::File& file)
{
    editor.showMessage ("Not saved", "The notes could not be written to " + file.getFullPathName());
}
} // namespace

bool readFirstMidiTrack (const juce::File& file, juce::MidiMessageSequence& track)
{
    juce::FileInputStream in (file);
    juce::MidiFile read;
    if (! in.openedOk() || ! read.readFrom (in) || read.getNumTracks() < 1)
        return false;
    // A copy, since the sequence belongs to the local MidiFile and goes with it on return. On
    // failure track is left untouched.
    track = *read.getTrack (0);
    return true;
}

juce::MidiMessageSequence mergedMidiChunk (const juce::MidiMessageSequence& read, const juce::String& name, int channel, bool first)
{
    juce::MidiMessageSequence chunk;
    // Meta event type 3 is the track name. Added first at time 0, it stays ahead of the other
    // events at tick 0, because addEvent puts an event after those of the same time.
    chunk.addEvent (juce::MidiMessage::textMetaEvent (3, name), 0.0);
    for (const auto* event : read)
    {
        auto message = event->message;
        if (message.isMetaEvent())
        {
            // A file of simultaneous tracks keeps its tempo map in the first one, so later chunks
            // must not repeat it. The read track's own name and end-of-track events go as well:
            // the name was set above, and MidiFile writes an end where a chunk has none.
            if (! first || ! (message.isTempoMetaEvent() || message.isTimeSignatureMetaEvent()))
                continue;
        }
        else if (*message.getRawData() < 0xF0)
        {
            // Status bytes below 0xF0 carry the channel in their low four bits; system messages
            // from 0xF0 up have none to change. With channel 11, a note-on 0x90 becomes 0x9A.
            message.setChannel (channel);
        }
        chunk.addEvent (message);
    }
    // Only the messages were copied, not the links between note-ons and note-offs. They are paired
    // again here, after the channel change, since pairs are matched by channel and note number.
    chunk.updateMatchedPairs();
    return chunk;
}

juce::String writeMidiFile (VelmoraVocalEditor& editor, const juce::File& target, const TickConverter* overrideConverter,
                            TickConverter* converterSlot, const double* referenceTime)
{
    // Reads editor.shown at the time of the call, which must not be null. writeAllTracksMidi
    // relies on this to choose the track by swapping that pointer.
    return writeMidiFile (*editor.shown, target, overrideConverter, converterSlot, referenceTime);
}

AllTracksMidi writeAllTracksMidi (VelmoraVocalEditor& editor, const juce::File& target)
{
    const auto tracks = editor.tracks();
    // Worked out over all tracks before any is written, so that each file is placed from the same
    // point and the chunks line up.
    const auto reference = sharedReferenceTime (tracks);

    AllTracksMidi outcome;
    juce::MidiFile merged;
    // The events are merged with the tick times they were read with, without rescaling, so this
    // resolution must be the one the one-track writer uses.
    merged.setTicksPerQuarterNote (kMidiTicksPerQuarter);
    int channel = 1;
    // Stays true until a track has really been merged, not merely tried. If the first track fails,
    // the second is again written without an override and hands its converter to shared, and the
    // third is then written with that one.
    bool first = true;
    TickConverter shared;

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto* track = tracks[i];
        // A track without an analysis has nothing to write, so it is passed over without being
        // listed as a failure.
        if (track->analysis.result() == nullptr)
            continue;

        // i is the place among all tracks, including those passed over.
        const auto name = editor.trackName (*track, (int) i);
        const auto temporary = juce::File::createTempFile (".mid");
        auto* const shownBefore = editor.shown;
        editor.shown = track;
        // A NaN reference means no track has a usable first note; the writer then gets no
        // reference at all.
        const bool written = writeMidiFile (editor, temporary, first ? nullptr : &shared, first ? &shared : nullptr,
                                            std::isnan (reference) ? nullptr : &reference)
                                 .isNotEmpty();
        // Put back before the results are looked at, so the failure path below cannot leave
        // another track shown.
        editor.shown = shownBefore;

        juce::MidiMessageSequence read;
        const bool readBack = written && readFirstMidiTrack (temporary, read);
        // Deleted whether or not the read succeeded; the events are already in memory by now.
        temporary.deleteFile();
        if (! readBack)
        {
            outcome.notWritten.add (name);
            continue;
        }

        merged.addTrack (mergedMidiChunk (read, name, channel, first));
        ++outcome.merged;
        // first and the channel move on only after a merge, so a failed track uses up no channel:
        // when the second of three fails, the third goes out on channel 2.
        first = false;
        channel = nextChannel (channel);
    }

    // No chunk: the target keeps what it holds.
    if (outcome.merged == 0)
        return outcome;
    juce::MemoryOutputStream bytes;
    // Format 1, tracks played together. The whole file is built in memory first, so a failure
    // there never reaches the target.
    outcome.saved = merged.writeTo (bytes, 1) && safewrite::writeBytes (target, bytes.getData(), bytes.getDataSize());
    return outcome;
}

void VelmoraVocalEditor::saveMidiAs()
{
    const auto result = shown->analysis.result();
    if (result == nullptr)
        return;
    launchChooser ("Save the notes as MIDI", desktopFolder().getChildFile ("Velmora Vocal - " + takeBaseName (result->name) + ".mid"),
                   "*.mid", midiSaveFlags, [this] (const juce::FileChooser& fc) { saveMidiChosen (fc.getResult()); });
}

void VelmoraVocalEditor::saveMidiChosen (const juce::File& chosen)
{
    // A dismissed chooser returns an empty File.
    if (chosen == juce::File())
        return;
    // "song.txt" becomes "song.mid", which may be an existing file the chooser never asked about.
    const auto target = chosen.withFileExtension ("mid");
    askBeforeReplacing (*this, chosen, target, "the notes", [target] (VelmoraVocalEditor& editor) {
        if (writeMidiFile (editor, target).isEmpty())
            showNotSaved (editor, target);
    });
}

void VelmoraVocalEditor::saveAllTracksMidiAs()
{
    launchChooser ("Save every track's notes", desktopFolder().getChildFile ("Velmora Vocal - all tracks.mid"), "*.mid", midiSaveFlags,
                   [this] (const juce::FileChooser& fc) { saveAllTracksMidiChosen (fc.getResult()); });
}

void VelmoraVocalEditor::saveAllTracksMidiChosen (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    const auto outcome = writeAllTracksMidi (*this, chosen);
    // This case also has saved false, so it must be tested before the general failure. With three
    // tracks of which one fails, merged is 2 and saved can be true, which leads to the last
    // message.
    if (outcome.merged == 0 && outcome.notWritten.isEmpty())
        showMessage ("Nothing to save", "No track has notes yet: " + chosen.getFileName() + " was not written.");
    else if (! outcome.saved)
        showNotSaved (*this, chosen);
    else if (! outcome.notWritten.isEmpty())
        showMessage ("Saved without some tracks", "The notes of " + outcome.notWritten.joinIntoString (", ") + " could not be written, so "
                                                      + chosen.getFullPathName() + " holds only the other tracks.");
}

juce::PopupMenu VelmoraVocalEditor::midiMenu()
{
    juce::PopupMenu menu;
    menu.addItem (saveMidiItem, "Save as MIDI file" + ellipsis, shown->analysis.result() != nullptr);
    // With a single track the merge would offer nothing beyond the item above.
    if (tracks().size() >= 2)
        menu.addItem (saveAllMidiItem, "Save every track as one MIDI file" + ellipsis);
    menu.addSeparator();
    menu.addSectionHeader ("How the notes go out");
    menu.addItem (snapItem, "Snap to the grid (16ths)", true, shown->midiSnap.load());
    menu.addItem (bendItem, "Pitch bend: vibrato and slides", true, shown->midiBend.load());
    menu.addItem (velocityItem, "Velocity from loudness", true, shown->midiVelocity.load());
    return menu;
}

void VelmoraVocalEditor::showMidiMenu()
{
    midiChip.showMenu (midiMenu(), [this] (int item) { midiMenuChosen (item); });
}

void VelmoraVocalEditor::midiMenuChosen (int item)
{
    switch (item)
    {
        case saveMidiItem: saveMidiAs(); break;
        case saveAllMidiItem: saveAllTracksMidiAs(); break;
        case snapItem: toggleMidiOption (*shown, shown->midiSnap); break;
        case bendItem: toggleMidiOption (*shown, shown->midiBend); break;
        case velocityItem: toggleMidiOption (*shown, shown->midiVelocity); break;
        // Includes 0, the id of a dismissed menu.
        default: break;
    }
}
