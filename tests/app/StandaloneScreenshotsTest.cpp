/*
 * Draws the program's File menu, its window and its missing-files dialog into picture files for a
 * person to look at; little is asserted. The window runs on the fake output devices, so it needs
 * no sound card. The menu is opened asynchronously, found among the desktop's components and
 * dismissed once its picture is taken, while the dialog is built by hand from the program's own
 * texts.
 */
#include "FakeAudioDevices.h"

#include "../PumpUntil.h"
#include "../editor/EditorFixture.h"
#include "app/VelmoraVocalWindow.h"

// Pictures of the File menu and of the missing-files dialog, written where
// VELMORA_SCREENSHOTS names (the test does nothing without it).
TEST (StandaloneScreenshots, TheFileMenuAndTheMissingFilesDialog)
{
    if (juce::SystemStats::getEnvironmentVariable ("VELMORA_SCREENSHOTS", {}).isEmpty())
        GTEST_SKIP() << "VELMORA_SCREENSHOTS names no folder";
    ShownMessages messages;
    FakeDeviceLog log;
    VelmoraVocalWindow window ([&log] (juce::AudioDeviceManager& m) { m.addAudioDeviceType (std::make_unique<FakeDeviceType> (log)); });
    pumpUntil ([] { return false; }, 300);

    auto* bar = window.getMenuBarComponent();
    ASSERT_NE (bar, nullptr);
    window.getMenuForIndex (0, "File").showMenuAsync (juce::PopupMenu::Options().withTargetComponent (bar).withMinimumWidth (200));
    juce::Component* menu = nullptr;
    pumpUntil ([&] {
        // The menu is recognised as a showing component other than the window that is at least 200
        // wide, which the minimum width asked for above ensures.
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c != &window && c->isShowing() && c->getWidth() >= 200)
                menu = c;
        return menu != nullptr;
    }, 3000);
    ASSERT_NE (menu, nullptr);
    pumpUntil ([] { return false; }, 300);
    saveScreenshot (menu->createComponentSnapshot (menu->getLocalBounds()), "standalone-file-menu.png");
    saveScreenshot (window.createComponentSnapshot (window.getLocalBounds()), "standalone-window.png");
    juce::PopupMenu::dismissAllActiveMenus();

    // More than one path gives the title and text in their plural form.
    const auto [title, text] = missingFilesTexts ({ "/media/usb/Takes/Verse lead.wav", "/media/usb/Takes/Chorus double.wav",
                                                    "/home/singer/Harmony.flac" });
    juce::AlertWindow dialog (title, text, juce::MessageBoxIconType::InfoIcon);
    for (const auto* button : { "Keep them", "Forget them", "Close" })
        dialog.addButton (button, 0);
    // The dialog is drawn without being shown, so no one has to answer it and the buttons' return
    // value of 0 plays no part.
    saveScreenshot (dialog.createComponentSnapshot (dialog.getLocalBounds()), "standalone-missing-files.png");
}
