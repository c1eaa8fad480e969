// The standalone program's main window (app/VelmoraVocalWindow.h). Message
// thread.

#include "app/VelmoraVocalWindow.h"

#include "core/AppDataFolder.h"
#include "core/AraLog.h"
#include "core/Settings.h"
#include "editor/AutosaveWorker.h"
#include "editor/MessageHook.h"
#include "editor/StandaloneExports.h"
#include "editor/VelmoraVocalEditor.h"
#include "persistence/SessionStream.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
constexpr int autosaveMs = 30000;
const juce::String noOutputText = "No audio output could be opened: ";

/** The file name and the folder a kept path names, as the dialog lists them. */
juce::String missingLine (const juce::String& path)
{
    // juce::File expects an absolute path, so any other text is listed as it came and never
    // reaches its constructor.
    if (! juce::File::isAbsolutePath (path))
        return path + "  ()";
    const juce::File file (path);
    // For example "/media/usb/take1.wav" becomes "take1.wav  (/media/usb)".
    return file.getFileName() + "  (" + file.getParentDirectory().getFullPathName() + ")";
}

/** True when the stream holds a session the reader takes whole. */
bool readableSession (const juce::File& file)
{
    // Opens a stream of its own, because the check has to start at the first byte and the stream
    // restoreSession() used has already been read from. The entries are thrown away; only whether
    // they could be read counts.
    juce::FileInputStream in (file);
    std::vector<SessionEntry> entries;
    return in.openedOk() && readSessionEntries (in, entries);
}
} // namespace

juce::String outputDeviceSetting()
{
    return Settings::instance().file().getValue ("outputDevice", {});
}

juce::File autosaveFile()
{
    return appDataFolder().getChildFile ("session.bin");
}

VelmoraVocalWindow::VelmoraVocalWindow (DeviceTypes deviceTypes)
    : DocumentWindow ("Velmora Vocal", juce::Colour (0xff181818), DocumentWindow::allButtons, true)
{
    processor = std::make_unique<VelmoraVocalProcessor>();
    processor->standalone = true;
    autosaves = std::make_unique<AutosaveWorker>();

    if (deviceTypes)
        deviceTypes (deviceManager);
    // The device manager may fall back to a default device when the named one fails, so an error
    // text alone does not mean silence. That is why the test further down asks for the current
    // device instead of looking at this string.
    const auto deviceError = deviceManager.initialise (0, 2, nullptr, true, outputDeviceSetting(), nullptr);
    // Recorded before listening starts, so that a change of some other setting compares equal in
    // changeListenerCallback() and leaves the device alone.
    lastOutputDevice = outputDeviceSetting();
    Settings::instance().addChangeListener (this);

    player.setProcessor (processor.get());
    deviceManager.addAudioCallback (&player);

    setUsingNativeTitleBar (true);
    // The window takes its size from the editor here; centreWithSize() below then only moves it,
    // since it is given the size already reached.
    setContentOwned (processor->createEditorAndMakeActive(), true);
    setResizable (true, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    if (auto* content = getContentComponent())
        content->grabKeyboardFocus();

    // Comes after the editor is the content, since tellNoOutput() shows its message through
    // editor() and would otherwise only log it. The second text covers a start that reports no
    // error and still has no device.
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        tellNoOutput (deviceError.isNotEmpty() ? deviceError : juce::String ("no output device was found"));

    // Also needs the editor in place, to tell the user about a refused session. Entries left in
    // keptEntries afterwards are the tracks whose files were not found.
    restoreSession();
    if (! processor->keptEntries.empty())
        showMissingFiles();

    startTimer (autosaveMs);
    setMenuBar (this);
}

VelmoraVocalWindow::~VelmoraVocalWindow()
{
    // The menu bar component points at this window as its model, so it has to go while the window
    // is still whole.
    setMenuBar (nullptr);
    saveLastTime();
    Settings::instance().removeChangeListener (this);
    deviceManager.removeAudioCallback (&player);
    player.setProcessor (nullptr);
    clearContentComponent(); // the editor goes while its processor lives
}

void VelmoraVocalWindow::closeButtonPressed()
{
    // Takes the same path as a quit signal, so open dialogs are dismissed before the program ends.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void VelmoraVocalWindow::timerCallback()
{
    autosave();
}

void VelmoraVocalWindow::autosave()
{
    // With no take open the existing "session.bin" stays untouched. A tick that meets a running
    // save is dropped, not queued; the next one comes 30 s later.
    if (processor == nullptr || processor->takeFilePath.isEmpty() || autosaves->busy())
        return;
    autosaves->start (sessionSnapshotOf (*processor), autosaveFile());
}

void VelmoraVocalWindow::saveLastTime()
{
    // One deadline is shared by both waits: if the running save takes 4 s of the 10, the last one
    // has 6 left.
    const auto deadline = std::chrono::steady_clock::now() + lastSaveBound;
    const auto gaveUp = [] {
        appendAraLog ("The last autosave did not end within " + juce::String ((int) lastSaveBound.count()) + " s; the program quits without it");
    };
    // Without this wait autosave() would find the worker busy and return without saving the latest
    // edits. When the time runs out here, no further save is tried for the same reason.
    if (! autosaves->waitUntilIdle (deadline))
    {
        gaveUp();
        return;
    }
    autosave();
    if (! autosaves->waitUntilIdle (deadline))
        gaveUp();
}

VelmoraVocalEditor* VelmoraVocalWindow::editor() const
{
    // Gives null both for no content and for content of another type, so callers test the result.
    return dynamic_cast<VelmoraVocalEditor*> (getContentComponent());
}

// Restore ---------------------------------------------------------------------

void VelmoraVocalWindow::restoreSession()
{
    const auto file = autosaveFile();
    if (! file.existsAsFile())
        return;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return;
        // Tracks opened, or tracks kept because their files are missing, both mean the session was
        // read. Nothing of either kind can be an empty session or a refused one, which
        // readableSession() tells apart once this block has closed the stream.
        if (processor->readSession (in) > 0 || ! processor->keptEntries.empty())
            return;
    }
    if (readableSession (file))
        return; // a session of no tracks: nothing to restore, nothing to keep

    // The next autosave would replace a session this version cannot read
    // (damaged, or saved by a newer version): it is kept under a name of its own.
    const auto kept = file.getParentDirectory().getNonexistentChildFile ("session.bin", ".refused", true);
    // The target is "session.bin.refused", or a numbered name when that exists, so an earlier
    // refused session is not overwritten.
    if (! file.moveFileTo (kept))
    {
        appendAraLog ("The last session (" + file.getFullPathName() + ") could not be opened, nor moved aside");
        return;
    }
    appendAraLog ("The last session could not be opened; it was kept as " + kept.getFullPathName());
    if (auto* e = editor())
        e->showMessage ("The last session was not opened", "The last session could not be opened; it was kept as " + kept.getFullPathName());
}

std::pair<juce::String, juce::String> missingFilesTexts (const juce::StringArray& paths)
{
    const auto title = paths.size() == 1 ? juce::String ("A track's file was not found") : juce::String ("Some tracks' files were not found");
    auto text = juce::String ("These were not opened. Their notes and edits are kept in the session: when the files are back where "
                              "they were (a drive connected again), they open with them.")
                + "\n";
    // The text already ends in a line break and each path adds one in front, which leaves a blank
    // line before the list.
    for (const auto& path : paths)
        text << "\n" << missingLine (path);
    return { title, text };
}

void VelmoraVocalWindow::showMissingFiles()
{
    juce::StringArray paths;
    for (const auto& entry : processor->keptEntries)
        paths.add (entry.path);
    const auto [title, text] = missingFilesTexts (paths);

    MessageRequest request;
    request.title = title;
    request.text = text;
    // The order matters: missingFilesChoice() recognises "Forget them" by the result 2, its place
    // in this list.
    request.buttons = { "Keep them", "Forget them", "Close" };
    request.icon = juce::MessageBoxIconType::InfoIcon;
    // The answer can arrive after the window is gone; the safe pointer is null by then and the
    // choice does nothing.
    request.answered = [window = juce::Component::SafePointer<VelmoraVocalWindow> (this)] (int result) {
        missingFilesChoice (window, result);
    };
    editormessages::show (request);
}

void missingFilesChoice (juce::Component::SafePointer<VelmoraVocalWindow> window, int result)
{
    if (result == 2 && window != nullptr && window->processor != nullptr)
        window->processor->keptEntries.clear();
}

// The output device -----------------------------------------------------------

void VelmoraVocalWindow::tellNoOutput (const juce::String& reason)
{
    appendAraLog (noOutputText + reason);
    if (auto* e = editor())
        e->showMessage ("No sound", noOutputText + reason);
}

void VelmoraVocalWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto wanted = outputDeviceSetting();
    if (wanted == lastOutputDevice)
        return; // another setting changed
    // Noted before the switch is tried, so a device that fails to open is not tried again at every
    // later settings change.
    lastOutputDevice = wanted;

    auto setup = deviceManager.getAudioDeviceSetup();
    auto target = wanted;
    if (target.isEmpty())
    {
        // An empty setting means the default device, whose name has to be looked up because the
        // setup is compared and changed by name. The scan must come before the names and the index
        // are asked for; false selects outputs. The index is checked because there may be no
        // device at all.
        if (auto* type = deviceManager.getCurrentDeviceTypeObject())
        {
            type->scanForDevices();
            const auto names = type->getDeviceNames (false);
            const int index = type->getDefaultDeviceIndex (false);
            if (index >= 0 && index < names.size())
                target = names[index];
        }
        if (target.isEmpty())
            return;
    }
    // Choosing the default while that very device is playing would otherwise reopen it and
    // interrupt the sound.
    if (target == setup.outputDeviceName)
        return;

    setup.outputDeviceName = target;
    // An empty string means success. On an error the empty device name lets the manager choose the
    // default; the setting itself is not changed.
    if (deviceManager.setAudioDeviceSetup (setup, true).isNotEmpty())
        deviceManager.initialise (0, 2, nullptr, true, {}, nullptr);
}

// The File menu ---------------------------------------------------------------

juce::StringArray VelmoraVocalWindow::getMenuBarNames()
{
    return { "File" };
}

juce::PopupMenu VelmoraVocalWindow::getMenuForIndex (int, const juce::String&)
{
    const auto item = [] (int id, const juce::String& text, const juce::String& shortcut) {
        juce::PopupMenu::Item i (text);
        i.setID (id);
        // Only text shown beside the item; it does not bind a key.
        i.shortcutKeyDescription = shortcut;
        return i;
    };
    // The bytes go through fromUTF8() because juce::String takes a plain char literal to be ASCII.
    const juce::String dots = juce::String::fromUTF8 ("\xe2\x80\xa6");

    juce::PopupMenu menu;
    // Item ids start at 1, since a popup menu uses 0 for nothing chosen.
    menu.addItem (item (openSessionItem, "Open Session" + dots, juce::String::fromUTF8 ("\xe2\x87\xa7\xe2\x8c\x98O")));
    menu.addItem (item (saveSessionItem, "Save Session", juce::String::fromUTF8 ("\xe2\x8c\x98S")));
    menu.addItem (item (saveSessionAsItem, "Save Session As" + dots, juce::String::fromUTF8 ("\xe2\x87\xa7\xe2\x8c\x98S")));
    menu.addSeparator();
    menu.addItem (item (exportMixItem, "Export Mix" + dots, {}));
    menu.addItem (item (exportEachTrackItem, "Export Each Track" + dots, {}));
    menu.addSeparator();
    menu.addItem (item (audioOutputItem, "Audio Output" + dots, {}));
    return menu;
}

void VelmoraVocalWindow::menuItemSelected (int itemId, int)
{
    auto* e = editor();
    if (e == nullptr)
        return;
    switch (itemId)
    {
        case openSessionItem: e->openSessionCommand(); break;
        case saveSessionItem: e->saveSessionAs (false); break;
        case saveSessionAsItem: e->saveSessionAs (true); break;
        case exportMixItem: exportCommand (*e, false); break;
        case exportEachTrackItem: exportCommand (*e, true); break;
        case audioOutputItem:
            // The page is set directly on the sheet, so the layout and the repaint are asked for
            // by hand, in that order after it.
            e->showSettingsSheet (true);
            e->settingsSheet->page = SettingsSheet::listeningPage;
            e->settingsSheet->layoutPage();
            e->settingsSheet->repaint();
            break;
        default: break;
    }
}

int dismissModalComponents()
{
    auto& modals = *juce::ModalComponentManager::getInstance();
    // Counted once before the loop, so the result is how many were open, not how many remain. With
    // two open it returns 2 and systemRequestedQuit() calls again 100 ms later, giving their
    // closing time to finish; it quits only at 0.
    const int count = modals.getNumModalComponents();
    for (int i = 0; i < count; ++i)
        if (auto* top = modals.getModalComponent (0)) // 0 is the topmost; a dismissed one leaves the count
            top->exitModalState (0);
    return count;
}
