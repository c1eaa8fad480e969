#pragma once

#include "../FuzzTargets.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

struct AnalysisResult;

/*  Valid inputs for the fuzz targets, each written by the project's own
    writer (the state writer, the session writer, the archive writer, the
    FLAC encoder of the embedded take, the take cache, the voice profile's
    text, the framework's audio and JSON writers), small enough to keep: a
    take of a fraction of a second at 8 kHz. The seed writer's thread (its
    message thread); takes are written into the scratch folder. */
namespace validinputs
{
/** One input file for one fuzz target. */
struct Input
{
    const char* target; // the fuzz target's name (fuzz/FuzzTargets.h)
    const char* name;   // the file's name in the target's folder
    juce::MemoryBlock bytes;
};

/** The seeds of every target: a few valid files each. */
std::vector<Input> seeds();

/** The rate of every take written here (the take cache target's). */
constexpr double takeRate = takeCacheRate;

/** seconds of a sung-like tone at takeRate (a vibrato on 220 Hz at 0.5). */
std::vector<float> tone (double seconds, double hz = 220.0);

/** A take of a few notes, its pitch frames, pictures and beats, as long as
    the given duration (notes within the first 1.5 s). */
std::shared_ptr<AnalysisResult> analysisOf (double seconds);

/** The embedded take's FLAC block of the channels (side may be empty). */
juce::MemoryBlock takeFlac (const std::vector<float>& main, const std::vector<float>& side);

/** A state blob of a processor with every setting away from its default
    and no analysis. */
juce::MemoryBlock settingsBlob();

/** A state blob with the analysis of analysisOf (seconds), its words,
    phones, edits, one harmony voice, a link digest, and the given FLAC
    block written back as the take read last (decoded as main at rate). */
juce::MemoryBlock analysisBlob (double seconds, const juce::MemoryBlock& flac, const std::vector<float>& main, double rate);

/** A mono or stereo take file of the format the name's extension names,
    with the given bits per sample (32 is float for wav), in the scratch
    folder; its bytes. */
juce::MemoryBlock takeFile (const char* name, int channels, int bits, double seconds);

/** A take cache file of the channels (side may be empty), written by the
    take cache's writer. */
juce::MemoryBlock takeCacheFile (const std::vector<float>& mid, const std::vector<float>& side);

/** A session stream of a standalone processor with one take file open
    (its state blob, name, level and mute as given): the take the session
    target finds, fuzzscratch::sessionTake(), named from the home folder. */
juce::MemoryBlock session (const juce::MemoryBlock& state, float levelDb, bool muted);

/** A document archive of the given states, one track each with two IDs. */
juce::MemoryBlock archive (const std::vector<juce::MemoryBlock>& states);

/** A voice profile's text with every member set, its comparison mode as
    given. */
juce::MemoryBlock voiceProfile (int compare);

/** A clip list of the companion device naming a take file in the scratch
    folder, a muted clip, a missing file and a warped clip. */
juce::MemoryBlock clipList();

/** A model settings file holding the decode, adaptive, split and breath
    gate sections (so that one file reaches every reader), written by the
    framework's JSON writer. */
juce::MemoryBlock modelConfig();
/** An update feed offering a newer release with its change list, written
    by the framework's JSON writer. */
juce::MemoryBlock updateFeed();

/** A MIDI file of the notes of analysisOf (seconds) with their edit,
    written by the track's MIDI writer, with pitch bends or without. */
juce::MemoryBlock midiFile (double seconds, bool bend);

/** The settings file as the settings store writes it, every key away from
    its default. */
juce::MemoryBlock settingsFile();

/** An instance file of the companion folder as a plug-in processor writes
    it, of the given track name and scale. */
juce::MemoryBlock linkInstance (const juce::String& name, int scale);

/** The generated test model of that name (tests/models), read from the
    folder the fuzz build writes them into. */
juce::MemoryBlock testModel (const char* name);
} // namespace validinputs
