// The model files' loaders: the bytes as one model file of a models folder,
// loaded by the loaders that read it. An ONNX model (its first byte the
// model's version field) goes in as the note segmenter and the breath model
// of the program's models folder and as the phone model of a word models
// folder; anything else as the word models' phone set and pronunciation
// dictionary. The folders' other files are small valid ones, or present but
// no model (the loaders must then fail cleanly).

#include "../FuzzTargets.h"
#include "FuzzScratch.h"
#include "analysis/ModelFiles.h"
#include "core/AppDataFolder.h"

#include <cstring>

namespace
{
const char* const phoneSet = "{\"vocab\": {\"0\": \"<blank>\", \"1\": \"a\", \"2\": \"s\"}, \"blank\": 0}";
const char* const dictionary = "hello HH AH0 L OW1\nla L AA1\n";

void write (const juce::File& file, const void* data, size_t size)
{
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (data, size))
        std::abort(); // a target that cannot hand its input over would test nothing
}

void write (const juce::File& file, const char* text) { write (file, text, std::strlen (text)); }

/** The word models of folder, the whisper file no model (so that a load
    that gets that far fails there). */
void loadWordModels (const juce::File& folder)
{
    write (folder.getChildFile ("whisper.bin"), "not a model");
    juce::String error;
    loadLyricModels (folder.getFullPathName(), error);
}
} // namespace

int fuzzModelFiles (const uint8_t* data, size_t size)
{
    const auto words = fuzzscratch::folder().getChildFile ("word models");
    if (size > 0 && data[0] == 0x08)
    {
        const auto models = appDataFolder().getChildFile ("Models");
        const bool hadModels = models.isDirectory();
        juce::String error;
        write (models.getChildFile ("segmenter.onnx"), data, size);
        loadSegmenter (error);
        write (models.getChildFile ("breath.onnx"), data, size);
        loadBreath (error);
        models.getChildFile ("segmenter.onnx").deleteFile();
        models.getChildFile ("breath.onnx").deleteFile();
        if (! hadModels)
            models.deleteRecursively();

        write (words.getChildFile ("phones.json"), phoneSet);
        write (words.getChildFile ("cmudict.dict"), dictionary);
        write (words.getChildFile ("phones.onnx"), data, size);
    }
    else
    {
        write (words.getChildFile ("phones.json"), data, size);
        write (words.getChildFile ("cmudict.dict"), data, size);
        write (words.getChildFile ("phones.onnx"), "not a model");
    }
    loadWordModels (words);
    words.deleteRecursively();
    return 0;
}
