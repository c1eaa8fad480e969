#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <limits>

class LaneStrip;

/*  The learned voice profile ("you, usually"), the reference take and the
    comparison mode, and their file "voice-profile.json" in the program's
    data folder.

    Design notes
    - One profile per process (VoiceProfileStore::shared): every lanes strip
      of every window, and every plug-in instance of a process, learns into
      and compares with the same record, so two windows never undo each
      other's learning and a Forget empties every window at once.
    - Another process (the standalone program beside a plug-in) shares only
      the file. Before the profile learns or is written, catchUp looks at the
      file: a file that changed since it was last read or written here (its
      modification time, size or file node differ) is read again into an
      empty profile, and a file gone since then (a Forget elsewhere) empties
      the profile. So learning merges through the file, and a Forget in one
      process is not undone by another one's next write. A changed file that
      cannot be read whole (damaged, cut short) leaves the profile as it is,
      and the next write replaces it.
    - A write goes through the safe write (a ".saving" sibling moved over
      the file). When it fails it is tried again 100 ms later, up to five
      attempts in all, on a timer: the message thread never sleeps. A retry
      writes the profile as it is then; a newer write replaces the retries.
    - NaN is a value only where the file has a null for it: the entries of
      "reference" (the reference take's missing values). The running means
      skip NaN inputs, so no other member ever holds one.
    - Message thread only (the store, its timer and its listeners). */

/** The profile record (the lanes strip's LaneStrip::Profile). Vowel classes
    index the per-vowel arrays directly: 1 a, 2 e, 3 i, 4 o, 5 u; entry 0 is
    unused. */
struct VoiceProfile
{
    using Ladder = std::array<double, 10>; // harmonics H1 ... H10, dB
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    int32_t takes = 0; // takes learned into the overall values
    double air = 0.0, tone = 0.0, ring = 0.0, vibratoRate = 0.0 /* Hz */, vibratoDepth = 0.0 /* cents */;
    double effort = 0.0, steady = 0.0, toneRing = 0.0, toneClarity = 0.0, toneBright = 0.0;
    int32_t toneTakes = 0; // takes learned into the five tone values
    Ladder ladder {};
    int32_t ladderTakes = 0;
    bool hasReference = false;
    juce::String referenceName;
    /** toneRing, effort, toneClarity, toneBright, steady, vibrato depth of
        the reference take; NaN where it had none. */
    std::array<double, 6> reference { 0.0, 0.0, 0.0, 0.0, 0.0, nan };
    double referenceAir = nan;
    bool hasReferenceLadder = false;
    Ladder referenceLadder {};
    int32_t compare = 1; // 0 this take only, 1 the usual voice, 2 the reference
    std::array<Ladder, 6> usualVowelLadders {};
    std::array<int32_t, 6> vowelTakes {};
    std::array<bool, 6> hasReferenceVowel {};
    std::array<Ladder, 6> referenceVowels {};
    juce::StringArray vowelSeen; // keys of the takes learned into the vowel ladders, oldest first
    juce::StringArray seen;      // keys of the takes learned into the overall values, oldest first
};

/** The profile as the file's JSON text, members in the file's order. */
juce::String voiceProfileText (const VoiceProfile& profile);

/** Reads the file's bytes (UTF-8 JSON) into profile: members of the right
    shape replace their fields (a number out of its member's range reads as
    the member's default), the two key lists are appended to. Bytes that are
    not valid UTF-8, do not parse whole (a file cut short) or are not an
    object change nothing; false then. */
bool readVoiceProfile (const juce::MemoryBlock& bytes, VoiceProfile& profile);

/** readVoiceProfile of the bytes text holds. */
bool readVoiceProfileText (const juce::String& text, VoiceProfile& profile);

/** The process's one voice profile and its file. Message thread only. */
class VoiceProfileStore
{
public:
    /** The profile of the process, over appDataFolder's "voice-profile.json". */
    static VoiceProfileStore& shared();

    /** A store over the file that fileOf answers when asked (a function, so
        that the data folder is looked up when the file is used). */
    explicit VoiceProfileStore (std::function<juce::File()> fileOf);
    ~VoiceProfileStore();

    VoiceProfile profile;
    /** The file was read, or is not to be read again (after a Forget). */
    bool profileLoaded = false;

    /** Told when the profile changed: learned, read again, forgotten or
        given a new reference or comparison mode. */
    struct Listener
    {
        virtual ~Listener() = default;
        /** by: the strip that made the change (null: the file or a Forget). */
        virtual void voiceProfileChanged (const LaneStrip* by, bool forgotten) = 0;
    };
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }
    /** Tells every listener. */
    void changed (const LaneStrip* by) { listeners.call ([by] (Listener& l) { l.voiceProfileChanged (by, false); }); }

    juce::File file() const { return fileOf(); }

    /** Sets profileLoaded and reads the file into the profile (one that
        cannot be read whole changes nothing). */
    void read();
    /** Before learning or writing: reads the file when it was never read;
        when it changed since it was last read or written here, the profile
        becomes what it holds (unless it cannot be read whole: the profile
        stays); empties the profile when it is gone since then. True when
        the profile changed. */
    bool catchUp();
    /** Writes the whole profile; a failed write is tried again on a timer,
        100 ms apart, five attempts in all. True when this attempt wrote it. */
    bool write();
    /** Deletes the file, empties the profile and marks it read; every
        listener hears of it. */
    void forget();

    /** Attempts of the current write still to come (0 when none waits). */
    int retriesLeft() const noexcept { return attemptsLeft; }

private:
    /** What identifies one version of the file. */
    struct Stamp
    {
        bool exists = false;
        int64_t modifiedNs = 0, size = 0;
        uint64_t node = 0;
        bool operator== (const Stamp&) const = default;
    };
    static Stamp stampOf (const juce::File& f);

    /** Takes the file's stamp as known and reads the file into into; true
        when it was there and read whole. */
    bool readFileInto (VoiceProfile& into);

    bool attemptWrite();

    std::function<juce::File()> fileOf;
    Stamp known;        // the file as last read or written here
    int attemptsLeft = 0;
    uint64_t writeGeneration = 0; // a newer write makes older retries stop
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (VoiceProfileStore)
};
