// The standalone program's application object: one main window, one
// instance per user (a lock in the user's data folder), and a quit (the close button, or the system's request)
// that first closes whatever dialog is open. Message thread.

#include "app/InstancePipe.h"
#include "app/QuitSignal.h"
#include "app/VelmoraVocalWindow.h"
#include "core/AppDataFolder.h"
#include "core/AraLog.h"
#include "core/FileLock.h"

namespace
{
class VelmoraVocalApp final : public juce::JUCEApplication
{
public:
    ~VelmoraVocalApp() override { mainWindow.reset(); }

    const juce::String getApplicationName() override { return "Velmora Vocal"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }

    /** True for the framework: its single-instance lock is a file of a
        folder all users share. The program's own lock decides in
        initialise(). */
    bool moreThanOneInstanceAllowed() override { return true; }

    /** One instance per user: the lock is a file of the user's own data
        folder, beside the session it autosaves, and is held until the
        process ends. A second start passes its command line to the running
        instance through the instance pipe and ends without a window. */
    void initialise (const juce::String& commandLine) override
    {
        instanceLock = std::make_unique<FileLock> (appDataFolder().getChildFile ("instance.lock"));
        if (instanceLock->enter (0) == FileLock::Entry::busy)
        {
            instancepipe::tellRunningInstance (commandLine);
            quit();
            return;
        }

        auto window = std::make_unique<VelmoraVocalWindow>();
        mainWindow = std::move (window);
        listener = std::make_unique<instancepipe::Listener> ([] (const juce::String& line) {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->anotherInstanceStarted (line);
        });
        quitSignal = std::make_unique<QuitSignal> ([] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }

    void shutdown() override
    {
        quitSignal.reset();
        listener.reset();
        mainWindow.reset(); // its destructor saves a last time
    }

    void anotherInstanceStarted (const juce::String&) override
    {
        if (mainWindow == nullptr)
            return;
        appendAraLog ("The program was started again: its window comes to the front");
        mainWindow->toFront (true);
        if (auto* content = mainWindow->getContentComponent())
            content->grabKeyboardFocus();
    }

    /** Dismisses every dialog, chooser, alert and menu first, and tries
        again 100 ms later while any was open. */
    void systemRequestedQuit() override
    {
        if (dismissModalComponents() > 0)
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }
        quit();
    }

    bool backButtonPressed() override { return false; }

private:
    std::unique_ptr<FileLock> instanceLock; // the last to go: after the window's last save
    std::unique_ptr<VelmoraVocalWindow> mainWindow;
    std::unique_ptr<instancepipe::Listener> listener;
    std::unique_ptr<QuitSignal> quitSignal;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VelmoraVocalApp();
}
