#include <juce_audio_utils/juce_audio_utils.h>

#include "processor/VelmoraVocalProcessor.h"

/*  The standalone program's shell: one main window that owns its processor
    and shows the processor's editor. Message thread only. */
namespace
{
class VelmoraVocalWindow final : public juce::DocumentWindow
{
public:
    VelmoraVocalWindow()
        : DocumentWindow ("Velmora Vocal", juce::Colour (0xff15161a), DocumentWindow::allButtons)
    {
        processor = std::make_unique<VelmoraVocalProcessor>();
        processor->standalone = true;
        setUsingNativeTitleBar (true);
        setContentOwned (processor->createEditorAndMakeActive(), true);
        setResizable (true, false);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    ~VelmoraVocalWindow() override
    {
        clearContentComponent(); // the editor goes before its processor
        processor.reset();
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

private:
    std::unique_ptr<VelmoraVocalProcessor> processor;
};

class VelmoraVocalApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Velmora Vocal"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override { window = std::make_unique<VelmoraVocalWindow>(); }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<VelmoraVocalWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VelmoraVocalApp();
}
