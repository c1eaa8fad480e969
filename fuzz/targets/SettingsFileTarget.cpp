// The settings file's reader: the bytes as the store's file, read as a
// change another process made is read, every key read through its getter,
// then one value set (the store's reload, and its setting aside of a file
// that holds no settings). The file as it was comes back afterwards, so
// that the store of the process running the target keeps its settings.

#include "../FuzzTargets.h"
#include "core/Settings.h"

int fuzzSettingsFile (const uint8_t* data, size_t size)
{
    auto& settings = Settings::instance();
    const auto file = settings.settingsFile();
    const auto folder = file.getParentDirectory();
    juce::MemoryBlock before;
    const bool existed = file.existsAsFile() && file.loadFileAsData (before);
    const auto siblingsBefore = folder.findChildFiles (juce::File::findFiles, false);

    if (! folder.createDirectory() || ! file.replaceWithData (data, size))
        std::abort(); // a target that cannot hand its input over would test nothing
    settings.pollFile();
    for (const auto& key : Settings::keys())
    {
        if (key.defaultValue.isBool())
            settings.getBool (key.name);
        else if (key.defaultValue.isDouble())
            settings.getDouble (key.name);
        else
            settings.getString (key.name);
    }
    settings.set ("skippedUpdate", settings.getString ("skippedUpdate") + "1");

    for (const auto& sibling : folder.findChildFiles (juce::File::findFiles, false))
        if (sibling != file && ! siblingsBefore.contains (sibling))
            sibling.deleteFile(); // the file set aside
    if (existed)
        file.replaceWithData (before.getData(), before.getSize());
    else
        file.deleteFile();
    settings.pollFile();
    return 0;
}
