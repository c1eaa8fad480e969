#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <memory>

class AutosaveWorker;
class VelmoraVocalProcessor;
class VelmoraVocalEditor;

/*  The standalone program's main window: it owns the program's one
    processor (the main track), the audio output that plays it and the
    processor's editor, which is its content.

    Design
    - Start-up is the constructor: the processor is flagged standalone
      before anything uses it; the device manager opens the output named by
      the setting `outputDevice` (none: the default device) with no inputs
      and two outputs; the player is the device's one callback, so the
      device's thread reaches the processor only through the player; the
      editor becomes the content; the session autosaved in "session.bin"
      is restored; the 30 s autosave timer starts last.
    - The autosave writes the open session into "session.bin" through the
      session commands' safe write, only while a take file is open, and
      never makes it the editor's session file. The message thread only
      takes the session's snapshot; the autosave worker writes it. A tick
      that finds a save still running skips; a failed save shows nothing.
    - The window's last save, as it closes (the program's quit, whatever
      asked for it), waits for a running save, then takes the snapshot and
      waits for that one too: within lastSaveBound in all, so that a disk
      that hangs cannot hold the quit. The bound is about thirty times a
      whole save of a three-hour take on a local disk, room for a slow
      drive to write two, and well inside the time a desktop's logout or a
      process manager gives before killing the program.
    - A "session.bin" the reader refuses (damaged, or from a newer version)
      is moved aside to a name of its own before any autosave could replace
      it, logged, and the user told where it went.
    - The output follows the setting: every change message of the settings
      store is heard, and only a changed `outputDevice` touches the device.
      A device that fails to open gives way to the default device.
    - Members are declared in the order the teardown relies on: the
      destructor saves, stops the device's callbacks, detaches the processor
      from the player and deletes the editor; then the autosave worker, the
      player, the device manager (closing the device) and last the
      processor go.

    Threads: the message thread only, except the player's callback, which
    the audio device's thread calls, and the autosave worker's thread,
    which sees only the snapshots. */
class VelmoraVocalWindow final : public juce::DocumentWindow,
                                 public juce::Timer,
                                 public juce::MenuBarModel,
                                 public juce::ChangeListener
{
public:
    /** Adds the device types the output is chosen from; unset, the
        platform's own types (tests hand in devices of their own). */
    using DeviceTypes = std::function<void (juce::AudioDeviceManager&)>;

    explicit VelmoraVocalWindow (DeviceTypes deviceTypes = {});
    ~VelmoraVocalWindow() override;

    /** Asks the running application to quit (its quit handling). */
    void closeButtonPressed() override;
    /** The autosave, every 30 s. */
    void timerCallback() override;

    /** One menu, "File". */
    juce::StringArray getMenuBarNames() override;
    /** The File menu, whatever the index. */
    juce::PopupMenu getMenuForIndex (int menuIndex, const juce::String& menuName) override;
    /** Runs the item on the editor that is the content (nothing when it is none). */
    void menuItemSelected (int itemId, int menuIndex) override;

    /** A change message of the settings store: switches the output when
        `outputDevice` changed. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Starts writing "session.bin" when a take file is open and no save
        runs; shows nothing. */
    void autosave();

    /** The longest the closing window waits for its saves. */
    static constexpr std::chrono::seconds lastSaveBound { 10 };

    /** The editor that is the window's content; null when it is none. */
    VelmoraVocalEditor* editor() const;

    /** The File menu's item ids. */
    enum MenuItem
    {
        openSessionItem = 1,
        saveSessionItem,
        saveSessionAsItem,
        exportMixItem,
        exportEachTrackItem,
        audioOutputItem
    };

    // Members, in the order the teardown relies on -------------------------
    std::unique_ptr<VelmoraVocalProcessor> processor;
    juce::AudioDeviceManager deviceManager;
    /** The value of `outputDevice` the window last acted on. */
    juce::String lastOutputDevice;
    juce::AudioProcessorPlayer player { false };
    /** Writes the autosaves (tests may put one of their own in its place
        before any save). It holds nothing of the processor. */
    std::unique_ptr<AutosaveWorker> autosaves;

private:
    /** The last save as the window closes, within lastSaveBound. */
    void saveLastTime();
    /** Reads "session.bin" into the processor; a refused file is moved aside. */
    void restoreSession();
    /** Says once that no output device is open, and why. */
    void tellNoOutput (const juce::String& reason);
    void showMissingFiles();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraVocalWindow)
};

/** The value of the setting `outputDevice`; empty (the default device) when unset. */
juce::String outputDeviceSetting();

/** "session.bin" in the program's data folder. */
juce::File autosaveFile();

/** The missing-files dialog's answer: "Forget them" (2) clears the
    processor's kept entries, when the window still lives; any other answer
    keeps them. */
void missingFilesChoice (juce::Component::SafePointer<VelmoraVocalWindow> window, int result);

/** The dialog's title and message for the paths of the tracks not found. */
std::pair<juce::String, juce::String> missingFilesTexts (const juce::StringArray& paths);

/** Dismisses every modal component (dialogs, choosers, alerts, menus) from
    the top of the stack down with the result 0; how many there were. */
int dismissModalComponents();
