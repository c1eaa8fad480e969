#pragma once

#include "settings/SettingsWidgets.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*  The settings sheet: the program's settings and the options of the track
    shown, laid over the whole editor while it is open.

    A panel in the middle of the dimmed editor holds a column of page tabs
    and a card with the rows of the page shown: a label and one control
    each. The global pages edit the process-wide Settings store: refresh
    reads every key with its default, and a control's change writes its key
    through Settings::set at once. A stored value a control cannot show is
    shown as it takes effect (a number clamped to its range, an unknown
    language code or device name as itself, with no menu item ticked) and is
    not written back until the user changes it.

    The "Project" page edits the options of the track shown, which reach
    that track through the Callbacks record the editor builds once and hands
    over when it makes the sheet. The sheet calls a member only when it is
    set: an unset getter leaves its control as it is (the Tempo number then
    stays disabled), an unset takesLearnt counts as 0, an unset singingTempo
    as an empty text, and an unset setter is skipped.

    The layout depends only on the sheet's own size; the editor gives it its
    whole bounds. To open it on a given page, set `page` and call layoutPage
    (listeningPage is the page of the output device). Message thread only. */
class SettingsSheet : public juce::Component
{
public:
    /** The options of the track shown, as the editor reaches them. */
    struct Callbacks
    {
        std::function<int()> barsFrom;                 // 0 the DAW's tempo map, 1 the singing, 2 a fixed tempo
        std::function<void (int)> setBarsFrom;
        std::function<double()> tempo;                 // the fixed tempo, bpm
        std::function<void (double)> setTempo;
        std::function<int()> beatsPerBar;              // 0 automatic, else 2, 3, 4 or 6
        std::function<void (int)> setBeatsPerBar;
        std::function<juce::String()> singingTempo;    // the tempo heard in the singing, as text
        std::function<void()> forgetProfile;
        std::function<int()> takesLearnt;              // takes the voice profile learnt from
        std::function<void (bool snap, bool bend, bool velocity)> setMidiOptions;
        std::function<bool()> followPlayhead;
        std::function<void (bool)> setFollowPlayhead;
        std::function<void()> barsChanged;             // the bars, the tempo, the beats a bar or the lanes changed
    };

    /** One row of a page: its label and control (owned by the sheet). */
    struct Row
    {
        juce::String label;
        juce::Component* control = nullptr;
        int width = 0;
        juce::String tooltip;
        juce::Rectangle<float> labelBounds; // set by layoutPage
    };

    struct Page
    {
        juce::String name;    // the tab
        juce::String heading; // over the rows, in capitals
        juce::String note;    // under the card; may be empty
        std::vector<Row> rows;
        bool divider = false; // a line above this tab; it and the tabs below move down 10 pixels
    };

    struct Language
    {
        juce::String code, name;
    };
    /** The transcription languages, "auto" (Detect) first. */
    static const std::vector<Language>& languages();

    explicit SettingsSheet (Callbacks callbacks);
    ~SettingsSheet() override;

    /** The close button or a click outside the panel. */
    std::function<void()> onClose;

    const Callbacks callbacks;
    std::vector<Page> pages;
    /** The page shown; kept between openings. */
    int page = 0;
    static constexpr int listeningPage = 3;
    /** The tab under the mouse, closeHover over the close button, -1 for none. */
    int hover = -1;
    static constexpr int closeHover = 100;

    juce::Rectangle<float> panel, closeButton, content;
    /** How much the voice profile learnt, and the tempo read from the singing, as refresh read them. */
    juce::String learntText, singingTempo;

    // The controls, named by what they edit.
    settingsui::Switch wordsSwitch, midiSnapSwitch, midiBendSwitch, midiVelocitySwitch, midiTempoMapSwitch,
        newSpectrumSwitch, newFollowSwitch, auditionHoldSwitch, allLanesSwitch, learnProfileSwitch,
        embedTakeSwitch, followPlayheadSwitch, checkUpdatesSwitch;
    settingsui::Chip languageChip, outputChip, forgetChip, emailChip;
    settingsui::Choice scaleChoice, renderCoresChoice, barsFromChoice, beatsPerBarChoice;
    settingsui::Number levelNumber, tempoNumber;

    int paintCount = 0;

    /** Reads every setting and the shown track's options into the controls. */
    void refresh();
    /** Shows the controls of `page` only, laid out in the card. */
    void layoutPage();
    juce::Rectangle<float> tabBounds (int index) const;
    /** The text under the card of page p, and the box it is fitted into. */
    juce::String noteOf (const Page& p) const;
    juce::Rectangle<int> noteBounds() const;

    // The chips' menus. Each is built by a function tests call; its answer goes to another.
    juce::PopupMenu languageMenu() const;
    void languageChosen (int item);
    juce::PopupMenu outputMenu (const juce::StringArray& names) const;
    void outputChosen (const juce::StringArray& names, int item);

    /** The output device names that the platform's device types offer, each once. */
    static juce::StringArray outputDeviceNames();
    /** Scans each type in order and lists each output name once (exact comparison). */
    static juce::StringArray uniqueOutputNames (juce::OwnedArray<juce::AudioIODeviceType>& types);

    /** The maker's addresses, as the build sets them. */
    static juce::String webAddress();
    static juce::String supportAddress();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void buildPages();
    void midiSwitchChanged();
    void barsFromChanged (int index);
    void forgetChosen();
    void showMenu (juce::PopupMenu menu, settingsui::Chip& target, std::function<void (int)> chosen);
    void paintTabs (juce::Graphics&);
    void paintCard (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsSheet)
};
