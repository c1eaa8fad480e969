#include "core/Settings.h"
#include "core/AraLog.h"
#include "core/PlatformFolders.h"

#include <optional>

const std::vector<Settings::Key>& Settings::keys()
{
    static const std::vector<Key> table {
        { "words", true },
        { "language", "auto" },
        { "outputDevice", "" },
        { "midiSnap", false },
        { "midiBend", false },
        { "midiVelocity", true },
        { "midiTempoMap", true },
        { "newSpectrum", false },
        { "newFollow", true },
        { "newScaleFromKey", false },
        { "auditionHold", true },
        { "auditionDb", 0.0 },
        { "allLanes", false },
        { "embedTake", true },
        { "learnProfile", true },
        { "checkUpdates", true },
        { "renderAllCores", true },
        { "spectrumTone", false },
        { "skippedUpdate", "" },
    };
    return table;
}

namespace
{
juce::var defaultFor (juce::StringRef key)
{
    for (const auto& k : Settings::keys())
        if (juce::String (key) == k.name)
            return k.defaultValue;
    jassertfalse; // not a settings key
    return {};
}

juce::PropertiesFile::Options fileOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Velmora Vocal";
    o.filenameSuffix = ".xml";
    o.folderName = "Velmora Vocal";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    // Never saved on a timer, nor through the framework's lock (its waits
    // have no end): every write is Settings' own, under its FileLock.
    o.millisecondsBeforeSaving = -1;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::File settingsPath()
{
    return userConfigFolder().getChildFile ("Velmora Vocal").getChildFile ("Velmora Vocal.xml");
}

constexpr int kDeepestElements = 32;           // a settings file nests two
constexpr juce::int64 kLargestFile = 16 << 20; // bytes; a settings file holds a few kB

/** True when the framework's XML reader must not be given the file: it is
    larger than any settings file, or its elements nest deeper than
    kDeepestElements (the reader recurses once a level, so a file of deep
    enough nesting would end the process). The depth is counted on the
    text: a '<' before a name opens, "</" and "/>" close. */
bool unsafeToParse (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    if (file.getSize() > kLargestFile)
        return true;
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return true;
    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    int depth = 0;
    for (size_t i = 0; i + 1 < size; ++i)
    {
        const char c = text[i], next = text[i + 1];
        if (c == '<' && next == '/')
            --depth;
        else if (c == '/' && next == '>')
            --depth;
        else if (c == '<' && (juce::CharacterFunctions::isLetter (next) || next == '_' || next == ':') && ++depth > kDeepestElements)
            return true;
    }
    return false;
}

/** The values the file holds, read into a set of their own: none when
    there is no file, nullopt when the file holds no settings. */
std::optional<juce::StringPairArray> readValues (const juce::File& file)
{
    if (unsafeToParse (file))
        return std::nullopt;
    auto options = fileOptions();
    options.doNotSave = true;
    juce::PropertiesFile scratch (file, options);
    if (! scratch.isValidFile())
        return std::nullopt;
    return scratch.getAllProperties();
}

/** True when the file's values lack one of these or hold another value for it. */
bool lacksAny (const juce::StringPairArray& onDisk, const juce::StringPairArray& values)
{
    for (int i = 0; i < values.size(); ++i)
    {
        const auto& key = values.getAllKeys()[i];
        if (! onDisk.containsKey (key) || onDisk[key] != values.getAllValues()[i])
            return true;
    }
    return false;
}
} // namespace

Settings& Settings::instance()
{
    static Settings settings;
    return settings;
}

Settings::Settings() : lock (settingsPath().getSiblingFile ("Velmora Vocal settings.lock"))
{
    migrateOldSettings();
    // The file is replaced whole by every writer (a temporary file moved
    // into place), so this first read needs no lock. One the reader must not
    // be given is set aside first.
    if (unsafeToParse (settingsPath()))
        setAsideUnreadableFile (settingsPath());
    properties = std::make_unique<juce::PropertiesFile> (settingsPath(), fileOptions());
    lastText = currentFileText();
}

Settings::~Settings()
{
    {
        const juce::ScopedLock inProcess (threadLock);
        bool fileChanged = false;
        if (unwritten.size() > 0)
            syncWithFile (500, fileChanged);
    }
    properties->setNeedsToBeSaved (false); // never written without the lock
    properties.reset();
}

juce::String Settings::currentFileText() const
{
    const auto f = properties->getFile();
    return f.existsAsFile() ? f.loadFileAsString() : juce::String();
}

bool Settings::getBool (juce::StringRef key) const
{
    return properties->getBoolValue (key, static_cast<bool> (defaultFor (key)));
}

double Settings::getDouble (juce::StringRef key) const
{
    return properties->getDoubleValue (key, static_cast<double> (defaultFor (key)));
}

juce::String Settings::getString (juce::StringRef key) const
{
    return properties->getValue (key, defaultFor (key).toString());
}

void Settings::set (juce::StringRef key, const juce::var& value)
{
    {
        const juce::ScopedLock inProcess (threadLock);
        properties->setValue (key, value);
        unwritten.set (key, value.toString());
        bool fileChanged = false;
        if (! syncWithFile (setWaitMs, fileChanged))
            writeAraLog (this, lastLogLine, "the settings file " + settingsFile().getFullPathName()
                                                + " is locked by another process: the change is kept and saved once it is free");
    }
    sendChangeMessage();
}

bool Settings::syncWithFile (int waitMs, bool& fileChanged)
{
    // Unavailable (not a file of this user's, or a file system without
    // locks): the file is read and written all the same, as without a lock.
    const FileLock::Scoped scoped (lock, waitMs);
    if (scoped.result() == FileLock::Entry::busy)
        return false;

    const auto text = currentFileText();
    fileChanged = text != lastText;
    const auto onDisk = readValues (properties->getFile());
    if (onDisk)
    {
        const juce::ScopedLock values (properties->getLock());
        auto fresh = properties->getAllProperties(); // a missing file keeps what is here
        fresh.addArray (*onDisk);
        fresh.addArray (unwritten);
        properties->getAllProperties() = fresh;
    }

    // A file that holds no settings is kept beside the new one, never
    // written over; when it cannot be moved, nothing is saved.
    if (unwritten.size() > 0)
    {
        const bool save = onDisk ? lacksAny (*onDisk, unwritten) : setAsideUnreadableFile (properties->getFile());
        if (save)
            properties->save();
        else
            properties->setNeedsToBeSaved (false);
    }
    unwritten.clear(); // a folder that cannot be written keeps the values in memory only
    lastText = currentFileText();
    return true;
}

bool Settings::setAsideUnreadableFile (const juce::File& file)
{
    const auto aside = file.getParentDirectory().getNonexistentChildFile (file.getFileNameWithoutExtension() + " unreadable",
                                                                           file.getFileExtension(), true);
    if (! file.moveFileTo (aside))
    {
        writeAraLog (this, lastLogLine, "the settings file " + file.getFullPathName()
                                            + " holds no settings and could not be moved aside: settings are not saved");
        return false;
    }
    writeAraLog (this, lastLogLine, "the settings file " + file.getFullPathName() + " held no settings: kept as "
                                        + aside.getFileName() + " and a new one begun");
    return true;
}

void Settings::setMidiDefaults (bool snap, bool bend, bool velocity)
{
    set ("midiSnap", snap);
    set ("midiBend", bend);
    set ("midiVelocity", velocity);
}

void Settings::setSpectrumTone (bool on)
{
    set ("spectrumTone", on);
}

void Settings::pollFile()
{
    bool fileChanged = false;
    {
        const juce::ScopedLock inProcess (threadLock);
        if (unwritten.size() == 0 && currentFileText() == lastText)
            return;
        syncWithFile (pollWaitMs, fileChanged);
    }
    if (fileChanged)
        sendChangeMessage();
}

void migrateOldSettingsIn (const juce::Array<juce::File>& bases)
{
    for (const auto& base : bases)
    {
        if (base == juce::File() || ! base.isDirectory())
            continue;

        const auto oldFolder = base.getChildFile ("Oskel Voice");
        const auto newFolder = base.getChildFile ("Velmora Vocal");
        if (oldFolder.isDirectory() && ! newFolder.exists())
            oldFolder.moveFileTo (newFolder);

        const auto oldFile = newFolder.getChildFile ("Oskel Voice.xml");
        if (oldFile.existsAsFile())
            oldFile.moveFileTo (newFolder.getChildFile ("Velmora Vocal.xml"));
    }
}

void migrateOldSettings()
{
    static const bool once = []
    {
        migrateOldSettingsIn ({ userDataFolder(), userConfigFolder() });
        return true;
    }();
    juce::ignoreUnused (once);
}
