#pragma once

#include <cstddef>
#include <cstdint>

/*  The fuzz targets: one for each reader of outside input. Each hands one
    input's bytes to its reader the way the program does and returns 0; a
    fault shows as a crash or a sanitizer report, nothing else is checked.

    The same functions run under libFuzzer (fuzz/FuzzMain.cpp, one program
    per target) and in the test suite over the kept inputs (fuzz/seeds and
    fuzz/regressions, one folder per target name). They expect the framework
    initialised, run on the message thread, and write only into the scratch
    folder and the program's data folders (which the caller points away from
    the user's: the processor targets save settings there). */

/** A state blob through the parse step alone. */
int fuzzStateBlob (const uint8_t* data, size_t size);

/** A state blob set on a fresh processor, then saved and the save parsed
    again (the host's next save). */
int fuzzStateApplied (const uint8_t* data, size_t size);

/** A file opened as a take. Its extension follows the bytes: wav, aiff,
    flac, ogg or opus by their signatures, mp3 for anything else. */
int fuzzTakeFile (const uint8_t* data, size_t size);

/** A file read as the take cache's file of a take of takeCacheSeconds,
    for a project at twice takeCacheRate (the cached audio is resampled). */
int fuzzTakeCache (const uint8_t* data, size_t size);

/** A FLAC stream read as a state blob's embedded take, for an analysis as
    long as the stream's header claims (so that the claim is decoded). */
int fuzzEmbeddedTake (const uint8_t* data, size_t size);

/** A session stream read by a standalone main processor, then written
    back. */
int fuzzSessionStream (const uint8_t* data, size_t size);

/** A document archive read whole and for a partial restore, then its
    tracks written again. */
int fuzzAraArchive (const uint8_t* data, size_t size);

/** A voice profile file read by a profile store, then its text written. */
int fuzzVoiceProfile (const uint8_t* data, size_t size);

/** A companion clip list parsed and its clips checked and signed. */
int fuzzLinkClipList (const uint8_t* data, size_t size);

/** A model's settings file read as the decode, breath gate and split
    settings, each one read used on a small fixed take. */
int fuzzModelConfig (const uint8_t* data, size_t size);

/** An update feed's body read as the updater reads it. */
int fuzzUpdateFeed (const uint8_t* data, size_t size);

/** A track's MIDI file read back by the all-tracks merge, merged and the
    merge written. */
int fuzzMidiImport (const uint8_t* data, size_t size);

/** The settings store's file, read as another process's change, every key
    read and one set; the file as it was is put back afterwards. */
int fuzzSettingsFile (const uint8_t* data, size_t size);

/** Another instance's file in the companion folder, listed by a plug-in
    processor. */
int fuzzLinkInstance (const uint8_t* data, size_t size);

/** A model file loaded by the model loaders: an ONNX model as the
    segmenter, the breath model and the phone model, anything else as the
    phone set and the pronunciation dictionary. */
int fuzzModelFiles (const uint8_t* data, size_t size);

/** The fixed take of the take cache target: its length and the cached
    file's rate (the seeds are written for it). */
constexpr double takeCacheSeconds = 0.25;
constexpr double takeCacheRate = 8000.0;

struct FuzzTarget
{
    const char* name; // the program's suffix and the folder of its kept inputs
    int (*run) (const uint8_t* data, size_t size);
};

/** Every target, one a line (tools/dev fuzz and fuzz/CMakeLists.txt read
    the names from these lines). */
inline constexpr FuzzTarget fuzzTargets[] = {
    { "state-blob", fuzzStateBlob },
    { "state-applied", fuzzStateApplied },
    { "take-file", fuzzTakeFile },
    { "take-cache", fuzzTakeCache },
    { "embedded-take", fuzzEmbeddedTake },
    { "session-stream", fuzzSessionStream },
    { "ara-archive", fuzzAraArchive },
    { "voice-profile", fuzzVoiceProfile },
    { "link-clip-list", fuzzLinkClipList },
    { "model-config", fuzzModelConfig },
    { "update-feed", fuzzUpdateFeed },
    { "midi-import", fuzzMidiImport },
    { "settings-file", fuzzSettingsFile },
    { "link-instance", fuzzLinkInstance },
    { "model-files", fuzzModelFiles },
};
