// "Export Mix" and "Export Each Track" of the standalone program's File
// menu (editor/StandaloneExports.h). Message thread.

#include "editor/StandaloneExports.h"

#include "analysis/Resampling.h"
#include "editor/ReplaceQuestion.h"
#include "editor/VelmoraVocalEditor.h"
#include "persistence/WavExport.h"
#include "processor/VelmoraVocalProcessor.h"

#include <sys/stat.h>

namespace
{
const juce::String stillSingingTitle = "Still singing the edits";
const juce::String stillSingingText = "A track's edits are still being sung. Export again in a moment.";

/** An "OK" alert of the editor, with no icon and no answer. */
void tell (VelmoraVocalEditor& editor, const juce::String& title, const juce::String& text)
{
    editor.showMessage (title, text);
}

bool trackReady (const VelmoraVocalProcessor& track)
{
    return track.retuner->isCurrent() && (voicesOf (track).empty() || track.harmoniesReady());
}

/** Lengthens buffer to channels x samples, keeping what it holds and
    zeroing the rest; false when that is more than an AudioBuffer holds. */
bool growBuffer (juce::AudioBuffer<float>& buffer, int channels, juce::int64 samples)
{
    if (samples > std::numeric_limits<int>::max())
        return false;
    if (channels == buffer.getNumChannels() && samples == buffer.getNumSamples())
        return true;
    buffer.setSize (channels, (int) samples, true, true, false);
    return true;
}

/** Channel c of buffer at toRate: a copy when the rates are the same. */
std::vector<float> channelAt (const juce::AudioBuffer<float>& buffer, int c, double fromRate, double toRate)
{
    const auto* data = buffer.getReadPointer (c);
    const auto count = (std::uint64_t) buffer.getNumSamples();
    if (juce::exactlyEqual (fromRate, toRate))
        return std::vector<float> (data, data + count);
    return resampleAudio (data, count, fromRate, toRate);
}

/** True when a and b name one file on the disk (by one path, or by two
    that reach it through links). */
bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    struct stat one {}, two {};
    return ::stat (a.getFullPathName().toRawUTF8(), &one) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &two) == 0
           && one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

/** The index in the editor's list of the track whose take file file is,
    whether that file is there or not (a take moved away while it is open
    comes back by its path); -1 when none. */
int trackWithTakeFile (const VelmoraVocalEditor& editor, const juce::File& file)
{
    const auto tracks = editor.tracks();
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& take = tracks[i]->takeFilePath;
        if (take.isNotEmpty() && juce::File::isAbsolutePath (take) && sameFile (juce::File (take), file))
            return (int) i;
    }
    return -1;
}

/** Whether the mix may be written to file now; says why not when it may
    not: a track still being sung (its edits may have changed while a
    dialog was open: a mix without it would be a wrong mix that looks
    right), or file is a track's own take, which nothing replaces. */
bool mixWritable (VelmoraVocalEditor& editor, const juce::File& file)
{
    if (firstTrackNotReady (editor) != nullptr)
    {
        tell (editor, stillSingingTitle, stillSingingText);
        return false;
    }
    const auto track = trackWithTakeFile (editor, file);
    if (track < 0)
        return true;
    const auto tracks = editor.tracks();
    tell (editor, "Not exported",
          file.getFileName() + " is the audio file of the track " + editor.trackName (*tracks[(size_t) track], track)
              + ", so the mix was not written over it. Export the mix under another name.");
    return false;
}

/** The mix of every unmuted track at its level, written to file once the
    dialog (and the question, if one was asked) has been answered. */
void writeMix (VelmoraVocalEditor& editor, const juce::File& file)
{
    if (! mixWritable (editor, file))
        return;

    juce::AudioBuffer<float> mix (2, 0);
    double mixRate = 0.0;
    int mixed = 0;
    for (auto* track : editor.tracks())
    {
        if (track->trackMuted.load())
            continue;
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        if (! renderTrackForExport (*track, buffer, rate))
            continue;
        if (! (mixRate > 0.0))
            mixRate = rate;

        const float db = track->trackLevelDb.load();
        const float gain = db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;

        const auto first = channelAt (buffer, 0, rate, mixRate);
        const auto second = buffer.getNumChannels() >= 2 ? channelAt (buffer, 1, rate, mixRate) : std::vector<float>();
        const auto n = (juce::int64) first.size();
        if (n > mix.getNumSamples() && ! growBuffer (mix, 2, n))
            continue;
        const auto& right = second.size() == first.size() ? second : first;
        juce::FloatVectorOperations::addWithMultiply (mix.getWritePointer (0), first.data(), gain, (int) n);
        juce::FloatVectorOperations::addWithMultiply (mix.getWritePointer (1), right.data(), gain, (int) n);
        ++mixed;
    }

    if (mixed == 0 || ! (mixRate > 0.0))
    {
        tell (editor, "Nothing to export", "Every track is muted, or none has its audio yet.");
        return;
    }

    if (! writeWavFile (file, mix, mixRate))
        tell (editor, "Not exported", "The mix could not be written to " + file.getFullPathName());
}

/** The first file of folder named after name with ".wav" that neither
    exists nor is a track's take file. */
juce::File freeTrackFile (const VelmoraVocalEditor& editor, const juce::File& folder, const juce::String& name)
{
    auto file = folder.getNonexistentChildFile (name, ".wav", false);
    for (int n = 2; trackWithTakeFile (editor, file) >= 0; ++n)
        file = folder.getNonexistentChildFile (name + " " + juce::String (n), ".wav", false);
    return file;
}

/** The framework's chooser in the editor's one chooser slot, with the
    system's dialog and no parent; its answer reaches the editor only while
    the editor lives. */
void launch (VelmoraVocalEditor& editor, const juce::String& title, const juce::File& startAt, const juce::String& pattern,
             int flags, std::function<void (VelmoraVocalEditor&, const juce::File&)> answered)
{
    editor.chooser.reset(); // the previous chooser goes before the next one opens
    editor.chooser = std::make_unique<juce::FileChooser> (title, startAt, pattern, true, false, nullptr);
    editor.chooser->launchAsync (flags, [safe = juce::Component::SafePointer<VelmoraVocalEditor> (&editor),
                                         answered = std::move (answered)] (const juce::FileChooser& fc) {
        if (safe != nullptr)
            answered (*safe, fc.getResult());
    });
}
} // namespace

VelmoraVocalProcessor* firstTrackNotReady (const VelmoraVocalEditor& editor)
{
    for (auto* track : editor.tracks())
        if (! trackReady (*track))
            return track;
    return nullptr;
}

juce::File exportStartFolder (const VelmoraVocalEditor& editor)
{
    if (editor.sessionFile.isNotEmpty() && juce::File::isAbsolutePath (editor.sessionFile))
        return juce::File (editor.sessionFile).getParentDirectory();
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return documents.isDirectory() ? documents : juce::File();
}

juce::String mixFileName (const VelmoraVocalEditor& editor)
{
    const auto& takeFile = editor.processor.takeFilePath;
    const auto base = takeFile.isNotEmpty() ? juce::File (takeFile).getFileNameWithoutExtension() : juce::String();
    return base + " mix.wav";
}

juce::String trackFileName (const juce::String& name, int index)
{
    const auto legal = juce::File::createLegalFileName (name);
    return legal.trim().isEmpty() ? "Track " + juce::String (index + 1) : legal;
}

void exportCommand (VelmoraVocalEditor& editor, bool eachTrack)
{
    if (! editor.processor.standalone)
        return;
    if (firstTrackNotReady (editor) != nullptr)
    {
        tell (editor, stillSingingTitle, stillSingingText);
        return;
    }

    const auto folder = exportStartFolder (editor);
    if (eachTrack)
        launch (editor, "Export each track into a folder", folder, "*",
                juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories, &exportEachTrack);
    else
        launch (editor, "Export the mix", folder.getChildFile (mixFileName (editor)), "*.wav",
                juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting,
                &exportMix);
}

bool renderTrackForExport (VelmoraVocalProcessor& track, juce::AudioBuffer<float>& buffer, double& rate)
{
    if (! renderTakeForExport (track, buffer, rate))
        return false;
    if (voicesOf (track).empty())
        return true;
    if (! track.harmoniesReady())
        return false;

    juce::AudioBuffer<float> harmonies;
    double harmonyRate = 0.0;
    if (! renderHarmoniesForExport (track, harmonies, harmonyRate, true) || harmonies.getNumChannels() < 2)
        return true; // no voice to hear: the lead alone

    // Voices rendered at another rate than the lead are brought to its rate.
    std::vector<float> left = channelAt (harmonies, 0, harmonyRate, rate), right = channelAt (harmonies, 1, harmonyRate, rate);
    const auto length = (juce::int64) left.size();

    if (buffer.getNumChannels() < 2)
    {
        if (! growBuffer (buffer, 2, buffer.getNumSamples()))
            return true;
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
    }
    if (length > buffer.getNumSamples() && ! growBuffer (buffer, 2, length))
        return true;
    const int n = (int) std::min<juce::int64> (length, buffer.getNumSamples());
    juce::FloatVectorOperations::add (buffer.getWritePointer (0), left.data(), n);
    juce::FloatVectorOperations::add (buffer.getWritePointer (1), right.data(), n);
    return true;
}

void exportMix (VelmoraVocalEditor& editor, const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    // The mix is checked before the question and again after its answer:
    // the tracks may have changed while it was open.
    const auto file = chosen.withFileExtension ("wav");
    if (mixWritable (editor, file))
        askBeforeReplacing (editor, chosen, file, "the mix", [file] (VelmoraVocalEditor& e) { writeMix (e, file); });
}

void exportEachTrack (VelmoraVocalEditor& editor, const juce::File& folder)
{
    if (! folder.isDirectory())
        return;

    const auto tracks = editor.tracks();
    int written = 0;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        if (! renderTrackForExport (*tracks[i], buffer, rate))
            continue;
        const auto name = trackFileName (editor.trackName (*tracks[i], (int) i), (int) i);
        const auto file = freeTrackFile (editor, folder, name);
        if (writeWavFile (file, buffer, rate))
            ++written;
    }

    tell (editor, "Exported",
          juce::String (written) + " of " + juce::String ((int) tracks.size()) + " tracks written to " + folder.getFullPathName()
              + " (as edited; the mix's levels and mutes are not applied to them)");
}
