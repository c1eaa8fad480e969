// The settings sheet's two menus: the transcription language and the output device.

#include "settings/SettingsSheet.h"

#include "core/Settings.h"

// Opens the menu below its chip without blocking and hands the picked item to chosen later, from
// the message loop. The menu uses the sheet's look and feel and is at least as wide as the chip.
void SettingsSheet::showMenu (juce::PopupMenu menu, settingsui::Chip& target, std::function<void (int)> chosen)
{
    menu.setLookAndFeel (&getLookAndFeel());
    // The answer may arrive after the sheet is deleted, so the callback checks this pointer before
    // it runs chosen, which may use the sheet. Item 0 means the menu was dismissed.
    juce::Component::SafePointer<SettingsSheet> sheet (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target).withMinimumWidth (target.getWidth()),
                        [sheet, chosen = std::move (chosen)] (int item)
                        {
                            if (sheet != nullptr && item != 0)
                                chosen (item);
                        });
}

juce::PopupMenu SettingsSheet::languageMenu() const
{
    const auto stored = Settings::instance().getString ("language");
    juce::PopupMenu menu;
    // Ids start at 1 because 0 stands for a dismissed menu; languageChosen subtracts 1 to get the
    // table index back.
    int id = 1;
    for (const auto& l : languages())
        menu.addItem (id++, l.name, true, l.code == stored);
    return menu;
}

void SettingsSheet::languageChosen (int item)
{
    const auto& table = languages();
    if (item < 1 || item > (int) table.size())
        return;
    Settings::instance().set ("language", table[(size_t) item - 1].code);
    refresh();
}

juce::StringArray SettingsSheet::uniqueOutputNames (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::StringArray names;
    for (auto* type : types)
    {
        // JUCE requires a scan before getDeviceNames; false asks for outputs rather than inputs.
        type->scanForDevices();
        for (const auto& name : type->getDeviceNames (false))
            names.addIfNotAlreadyThere (name, false);
    }
    return names;
}

juce::StringArray SettingsSheet::outputDeviceNames()
{
    juce::OwnedArray<juce::AudioIODeviceType> types;
    {
        // The manager is needed only to create the types; the array owns them, so they outlive it.
        juce::AudioDeviceManager temporary;
        temporary.createAudioDeviceTypes (types);
    }
    return uniqueOutputNames (types);
}

juce::PopupMenu SettingsSheet::outputMenu (const juce::StringArray& names) const
{
    const auto stored = Settings::instance().getString ("outputDevice");
    juce::PopupMenu menu;
    menu.addItem (1, "System default", true, stored.isEmpty());
    for (int i = 0; i < names.size(); ++i)
        menu.addItem (i + 2, names[i], true, names[i] == stored);
    return menu;
}

// Needs the same names that outputMenu was given: with two devices, item 3 is names[1], and item 1
// stores an empty name for the system default.
void SettingsSheet::outputChosen (const juce::StringArray& names, int item)
{
    if (item < 1 || item > names.size() + 1)
        return;
    Settings::instance().set ("outputDevice", item == 1 ? juce::String() : names[item - 2]);
    refresh();
}
