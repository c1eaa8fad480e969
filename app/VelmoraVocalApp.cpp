// The standalone program's application object: one main window, one
// instance per user, and a quit (the close button, or the system's request)
// that first closes whatever dialog is open. Message thread.

#include "app/InstancePipe.h"
#include "app/QuitSignal.h"
#include "app/VelmoraVocalWindow.h"
#include "core/AraLog.h"

namespace
{
class VelmoraVocalApp final : public juce::JUCEApplication
{
public:
    ~VelmoraVocalApp() override { mainWindow.reset(); }

    const juce::String getApplicationName() override { return "Velmora Vocal"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }

    /** False: the framework ends a second start of the program. On Linux it
        tells the running instance nothing, so the command line goes to it
        first through this user's instance pipe (nothing when none listens). */
    bool moreThanOneInstanceAllowed() override
    {
        instancepipe::tellRunningInstance (getCommandLineParameters());
        return false;
    }

    void initialise (const juce::String&) override
    {
        auto window = std::make_unique<VelmoraVocalWindow>();
        mainWindow = std::move (window);
        listener = std::make_unique<instancepipe::Listener> ([] (const juce::String& commandLine) {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->anotherInstanceStarted (commandLine);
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
