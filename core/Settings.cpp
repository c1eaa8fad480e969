#include "core/Settings.h"
#include "core/AraLog.h"
#include "core/PlatformFolders.h"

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

juce::PropertiesFile::Options fileOptions (juce::InterProcessLock& lock)
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Velmora Vocal";
    o.filenameSuffix = ".xml";
    o.folderName = "Velmora Vocal";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 300;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = &lock;
    return o;
}
} // namespace

Settings& Settings::instance()
{
    static Settings settings;
    return settings;
}

Settings::Settings()
{
    migrateOldSettings();
    const auto path = userConfigFolder().getChildFile ("Velmora Vocal").getChildFile ("Velmora Vocal.xml");
    properties = std::make_unique<juce::PropertiesFile> (path, fileOptions (lock));
    lastText = currentFileText();
}

Settings::~Settings()
{
    properties.reset(); // writes pending changes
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
        const juce::InterProcessLock::ScopedLockType scoped (lock);
        // A file that holds no settings is kept beside the new one, never
        // written over; when it cannot be moved, nothing is saved.
        const bool readable = properties->reload();
        const bool setAside = ! readable && setAsideUnreadableFile();
        properties->setValue (key, value);
        if ((readable && properties->needsToBeSaved()) || setAside)
            properties->save();
        lastText = currentFileText();
    }
    sendChangeMessage();
}

bool Settings::setAsideUnreadableFile()
{
    const auto file = properties->getFile();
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
    {
        const juce::ScopedLock inProcess (threadLock);
        const auto text = currentFileText();
        if (text == lastText)
            return;

        lastText = text;
        const juce::InterProcessLock::ScopedLockType scoped (lock);
        properties->reload();
    }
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
