#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "core/FileLock.h"

/*  The process-wide settings store: an XML properties file
    ("Velmora Vocal.xml" in the user's configuration folder, "Velmora Vocal")
    shared by every instance of the plug-in and the standalone program, also
    across processes.

    Reads go through the property-set getters of file() with the key table's
    defaults: they take only the property set's own lock. Every write goes
    through set(), which stores the value in this process at once, then
    under the lock between processes reads the file into a set of its own,
    swaps that in (under the property set's lock, with this process's
    unwritten values over it), saves and remembers the text it wrote, so
    this process's own pollFile() sees no change; other processes see the
    new text at their next poll and notify their listeners. Change messages
    arrive on the message thread.

    The lock between processes is "Velmora Vocal settings.lock" beside the
    file (the user's own folder, see FileLock), and no wait on it is long:
    set() waits at most setWaitMs, pollFile() pollWaitMs. A value set while
    another process keeps the lock stays in this process's memory (read back
    at once) and is written at the next set() or pollFile() that gets it, so
    nothing is lost and the message thread is never held up.

    Threads: threadLock serialises this process's writers and reloads; the
    property set's lock guards the values themselves. */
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

    /** Stores one value: at once in this process, then in the file when its
        lock can be had within setWaitMs (else at the next chance), then an
        asynchronous change message. Any thread. */
    void set (juce::StringRef key, const juce::var& value);

    /** The word pass language, "auto" by default. Any thread. */
    juce::String language() const { return getString ("language"); }

    /** Three separate writes: midiSnap, midiBend, midiVelocity. Any thread. */
    void setMidiDefaults (bool snap, bool bend, bool velocity);

    /** The spectrum strip's Tone view on or off (spectrumTone). Any thread. */
    void setSpectrumTone (bool on);

    /** Reloads and notifies when another process or instance changed the
        file, and writes the values a busy lock kept back. Waits at most
        pollWaitMs for the lock (else nothing until the next poll). Called by
        every processor's timer (message thread). */
    void pollFile();

    /** The settings file. */
    juce::File settingsFile() const { return properties->getFile(); }
    /** The file whose lock every process takes to read and write the settings file. */
    juce::File lockFile() const { return lock.path(); }

    static constexpr int setWaitMs = 100;
    static constexpr int pollWaitMs = 10;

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
    /** Under threadLock: takes the file's lock (at most waitMs), reads the
        file into a set of its own and swaps it in with the unwritten values
        over it, then writes those. fileChanged: the file's text was not the
        last this process saw. False when the lock stayed busy: nothing read
        or written, the unwritten values kept. */
    bool syncWithFile (int waitMs, bool& fileChanged);
    /** Moves a file that cannot be read as settings to a sibling name; false
        when it could not be moved. Under the lock. */
    bool setAsideUnreadableFile (const juce::File& file);

    FileLock lock;
    juce::CriticalSection threadLock;
    juce::String lastText;                 // under threadLock
    juce::StringPairArray unwritten;       // set here, not yet in the file (under threadLock)
    std::unique_ptr<juce::PropertiesFile> properties;
    juce::String lastLogLine; // the log's repeat record for this store (under threadLock)
};

/** Moves the earlier product's folders and settings file to this product's
    names, once per process. Any thread. */
void migrateOldSettings();

/** The migration for the given base folders, in order (each may be empty). */
void migrateOldSettingsIn (const juce::Array<juce::File>& bases);
