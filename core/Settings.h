#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

/*  The process-wide settings store: an XML properties file
    ("Velmora Vocal.xml" in the user's configuration folder, "Velmora Vocal")
    shared by every instance of the plug-in and the standalone program, also
    across processes.

    Reads go through the property-set getters of file() with the key table's
    defaults and never take the inter-process lock. Every write goes through
    set(), which reloads, saves at once under the lock and remembers the text
    it wrote, so this process's own pollFile() sees no change; other
    processes see the new text at their next poll and notify their listeners.
    Change messages arrive on the message thread. */
class Settings : public juce::ChangeBroadcaster
{
public:
    /** The store, created on first use (runs the migration first). Any thread. */
    static Settings& instance();

    ~Settings() override;

    /** The property set to read from, with the key table's defaults. Any thread. */
    juce::PropertiesFile& file() noexcept { return *properties; }

    /** Reads with the key table's default for the key. Any thread. */
    bool getBool (juce::StringRef key) const;
    double getDouble (juce::StringRef key) const;
    juce::String getString (juce::StringRef key) const;

    /** Stores one value: lock, reload, set, save now, remember the text,
        unlock, then an asynchronous change message. Any thread. */
    void set (juce::StringRef key, const juce::var& value);

    /** The word pass language, "auto" by default. Any thread. */
    juce::String language() const { return getString ("language"); }

    /** Three separate writes: midiSnap, midiBend, midiVelocity. Any thread. */
    void setMidiDefaults (bool snap, bool bend, bool velocity);

    /** The spectrum strip's Tone view on or off (spectrumTone). Any thread. */
    void setSpectrumTone (bool on);

    /** Reloads and notifies when another process or instance changed the
        file. Called by every processor's timer (message thread). */
    void pollFile();

    /** The settings file. */
    juce::File settingsFile() const { return properties->getFile(); }

    /** The key table: every key with its default. */
    struct Key
    {
        const char* name;
        juce::var defaultValue;
    };
    static const std::vector<Key>& keys();

private:
    Settings();
    juce::String currentFileText() const;
    /** Moves a file that cannot be read as settings to a sibling name; false
        when it could not be moved. Under the lock. */
    bool setAsideUnreadableFile();

    juce::InterProcessLock lock { "Velmora Vocal settings" };
    // The process lock lets every thread of this process in at once (it
    // counts entries), so the threads of this process also take this one,
    // first: it guards lastText, lastLogLine and the file's reload and save.
    juce::CriticalSection threadLock;
    juce::String lastText;
    std::unique_ptr<juce::PropertiesFile> properties;
    juce::String lastLogLine; // the log's repeat record for this store
};

/** Moves the earlier product's folders and settings file to this product's
    names, once per process. Any thread. */
void migrateOldSettings();

/** The migration for the given base folders, in order (each may be empty). */
void migrateOldSettingsIn (const juce::Array<juce::File>& bases);
