#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/*  Every file the program saves (sessions, "session.bin", WAV, MIDI) goes
    through one write that never loses what was there before.

    The bytes go to a sibling temporary file named after the whole target
    name plus ".saving" ("Song.velmora.saving"); when the folder holds an
    entry of that name already (a file, a folder, or a link, even one that
    points nowhere) it is left alone and the first free sibling name is
    taken instead ("Song.velmora (2).saving"). The temporary file is made new
    (O_CREAT | O_EXCL | O_NOFOLLOW: never through a link, never over another
    file) with mode 0600, so that nobody else reads it half written. Once
    written it is checked (a regular file, not a link, holding the expected
    size when one is known), given the target's mode (a new target: 0666
    under the umask), synced to the disk (fsync) and then moved over the
    target with juce::File::replaceFileIn, a rename on this platform; then
    the folder is synced, so that the rename lasts too. On any failure the
    old target stays as it was and the temporary file is deleted.

    Any thread but the audio thread; two writes to one target at a time are
    the caller's to avoid. */
namespace safewrite
{
/** The temporary sibling a write to target would use now. */
juce::File temporaryFor (const juce::File& target);

/** Makes the temporary file (empty), runs fill on it (fill opens it by name
    and returns false when it could not write it), checks the result (a
    file left empty counts as not written) and moves it over target. True
    when target now holds the new file. */
bool writeFile (const juce::File& target, const std::function<bool (const juce::File& temporary)>& fill);

/** Writes bytes as target's whole content. */
bool writeBytes (const juce::File& target, const void* data, size_t size);
bool writeBytes (const juce::File& target, const juce::MemoryBlock& bytes);
} // namespace safewrite
