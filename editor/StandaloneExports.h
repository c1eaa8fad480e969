#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

class VelmoraVocalEditor;
class VelmoraVocalProcessor;

/*  The standalone program's two exports of its File menu: "Export Mix" (one
    two-channel WAV file of every unmuted track at its mix level) and
    "Export Each Track" (one WAV file per track as edited, levels and mutes
    not applied).

    Both refuse while a track's edits are still being sung, ask for a file
    or a folder with the system's dialog (held in the editor's chooser
    slot), and write from the renders that exist when the dialog closes (or
    the mix's question whether to replace a file, when one is asked):
    nothing is rendered anew. The mix checks readiness again then, so that a
    track whose edits changed while the dialog was open is never left out of
    it without a word. Neither ever writes over a track's take file.

    In the standalone program every track's buffer starts at its take's
    first sample, so all tracks line up at sample 0.

    Threads: the message thread; the callbacks render, resample, mix and
    write synchronously there. */

/** The menu items: checks the tracks, then opens the mix's save dialog
    (eachTrack false) or the folder dialog (eachTrack true). Nothing unless
    the editor's own processor is standalone. */
void exportCommand (VelmoraVocalEditor& editor, bool eachTrack);

/** The track's lead render with its harmony voices added (those marked
    muted left out; resampled to the lead's rate when theirs differs): one
    or two channels at the lead's rate. False when the lead render is not
    current, or the track has voices whose renders are not. */
bool renderTrackForExport (VelmoraVocalProcessor& track, juce::AudioBuffer<float>& buffer, double& rate);

/** The mix dialog's answer (an empty file: cancelled), written with the
    ".wav" extension. A track's take file is never written over, whatever
    the user answered the dialog; a file the dialog did not name (the
    extension added or changed) is replaced only once the user says so
    (editor/ReplaceQuestion.h). */
void exportMix (VelmoraVocalEditor& editor, const juce::File& chosen);

/** The folder dialog's answer (anything but an existing folder: nothing).
    Each track takes the first free name, never an existing file's nor a
    track's take file's. */
void exportEachTrack (VelmoraVocalEditor& editor, const juce::File& folder);

/** The first track of the editor's list whose edits are not all sung yet
    (no render, a render of older edits, or harmonies not ready); null when
    every track is ready. */
VelmoraVocalProcessor* firstTrackNotReady (const VelmoraVocalEditor& editor);

/** Where the dialogs start: the session file's folder, else the user's
    Documents folder (an empty file when there is none). */
juce::File exportStartFolder (const VelmoraVocalEditor& editor);

/** The mix dialog's first file name: the main take file's name without its
    extension, followed by " mix.wav". */
juce::String mixFileName (const VelmoraVocalEditor& editor);

/** The file name (without ".wav") a track is written under: its name made
    legal, or "Track " and index + 1 when nothing of it is left. */
juce::String trackFileName (const juce::String& name, int index);
