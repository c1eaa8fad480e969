/*
 * Builds the editor window, connects its controls to the tracks and undoes those connections on
 * closing. At construction the shown track is the editor's own processor, so starting values are
 * read from it; most control callbacks write to shown instead, so they follow a later switch of
 * track. Parts added with addChildComponent start hidden until other code shows them. The
 * remaining methods set what the audio chip drags out, post messages and open file dialogs, whose
 * answers are dropped once the editor is gone.
 */
#include "editor/VelmoraVocalEditor.h"

#include "core/Updater.h"
#include "editor/MessageHook.h"
#include "processor/VelmoraVocalProcessor.h"
#include "ui/Typefaces.h"

#include <BinaryData.h>

VelmoraVocalEditor::VelmoraVocalEditor (VelmoraVocalProcessor& p)
    : AudioProcessorEditor (p), processor (p), shown (&p), shortcutSheet (DawHost::current(), p.standalone)
{
    shown->analysis.requestWarmUp();
    // look is a member of the editor, so the destructor must detach it before it is destroyed.
    setLookAndFeel (&look);

    // Buttons that neither want nor grab keyboard focus leave it with the editor, so a click on
    // one does not take the shortcuts away.
    for (juce::Button* b : { (juce::Button*) &playButton, (juce::Button*) &captureButton, (juce::Button*) &transcribeButton,
                             (juce::Button*) &openButton })
    {
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (b);
    }
    midiChip.setMouseClickGrabsKeyboardFocus (false);
    guideMix.setMouseClickGrabsKeyboardFocus (false);
    noteView.setMouseClickGrabsKeyboardFocus (false);

    // Only a plugin instance has a live line on the roll; selectTrack keeps the same rule for the
    // track it shows.
    if (! processor.standalone)
        noteView.liveLine = &processor.liveLine;

    setWantsKeyboardFocus (true);
    // With true, the editor also hears the mouse events of its children, nested ones included.
    addMouseListener (this, true);

    for (juce::Component* c : { (juce::Component*) &noteView, (juce::Component*) &midiChip, (juce::Component*) &guideMix,
                                (juce::Component*) &findField, (juce::Component*) &wordsButton,
                                (juce::Component*) &spectrumButton })
        addAndMakeVisible (c);
    addChildComponent (lyricsPanel);

    findField.setFont (regularFont (13.0f));
    findField.setTextToShowWhenEmpty ("Find words", juce::Colour (0xff666666));
    findField.setInputRestrictions (30);
    findField.setBorder (juce::BorderSize<int> (0));
    findField.setJustification (juce::Justification::centredLeft);
    // The magnifier is drawn inside the field's left end (editor/EditorPaint.cpp):
    // the text starts after it.
    findField.setIndents (28, findField.getTopIndent());
    findField.setSelectAllWhenFocused (true);
    // Return and Escape stop at the field, so they do not also act as shortcuts of the editor.
    findField.setEscapeAndReturnKeysConsumed (true);
    findField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    findField.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    findField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    findField.setColour (juce::TextEditor::shadowColourId, juce::Colour (0x00000000));
    findField.setColour (juce::TextEditor::textColourId, juce::Colour (0xffeeeeee));
    findField.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff3a3a3a));
    findField.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xffeeeeee));
    findField.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffeeeeee));
    findField.onTextChange = [this] { findWords(); };
    findField.onReturnKey = [this] { showNextFoundWord(); };
    // clear() sends no text change, so the search is run again by hand to drop the old matches.
    // Focus then goes back to the editor and its shortcuts.
    findField.onEscapeKey = [this] {
        findField.clear();
        findWords();
        grabKeyboardFocus();
    };

    noteView.followPlayhead = processor.newFollow.load();

    addChildComponent (overview);
    addChildComponent (notice);
    addChildComponent (trackTabs);
    wireStripsAndTabs();

    Instances::get().addListener (this);


    for (auto* b : { &editedButton, &originalButton })
    {
        addAndMakeVisible (b);
        b->setClickingTogglesState (true);
        // The shared group id makes the two exclusive: switching one on switches the other off.
        b->setRadioGroupId (4711);
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
    }
    editedButton.setTooltip ("Hear the edits");
    originalButton.setTooltip ("Hear the take as it was sung (the edits are kept)");
    (processor.hearAsSung.load() ? originalButton : editedButton).setToggleState (true, juce::dontSendNotification);
    // One handler serves both buttons because it reads only the state of originalButton: a click
    // on Original stores true, a click on Edited has switched Original off and stores false.
    editedButton.onClick = [this] { shown->hearAsSung = originalButton.getToggleState(); };
    originalButton.onClick = editedButton.onClick;

    addChildComponent (editPanel);
    editPanel.setVisible (sidePanel == 1);

    wireNoteView();
    wireEditPanel();
    wireHarmonyCommands();
    wireMatchRows();
    wireNoteCommands();
    wireEditCommands();

    spectrumButton.setClickingTogglesState (true);
    spectrumButton.setTooltip ("Under the notes: the voice's tone note by note, its harmonics or its envelope (drag the top edge to size it; the ? explains it)");
    spectrumButton.setToggleState (processor.newSpectrum.load(), juce::dontSendNotification);
    // The layout depends on the choice, so resized() runs after it is stored.
    spectrumButton.onClick = [this] {
        shown->newSpectrum = spectrumButton.getToggleState();
        resized();
    };

    addChildComponent (spectrumStrip);
    addChildComponent (laneStrip);
    spectrumStrip.envelopeMode = processor.viewFlagB.load();
    spectrumChoiceShown = spectrumStrip.envelopeMode;
    // A plain pointer between two members of the editor; neither strip owns the other.
    spectrumStrip.laneStrip = &laneStrip;

    addChildComponent (helpCard);

    wordsButton.setClickingTogglesState (true);
    wordsButton.setTooltip ("The words heard, beside the roll: click one to go to it");
    wordsButton.onClick = [this] { wordsButtonClicked(); };

    editButton.setClickingTogglesState (true);
    editButton.setTooltip ("The edits beside the roll: the pitch, expression and tone of the selected notes, or of all of them");
    // Starts from the same test as the panel's visibility above, so button and panel agree; a
    // click then asks for panel 1 or for 0, none.
    editButton.setToggleState (sidePanel == 1, juce::dontSendNotification);
    editButton.onClick = [this] { showSidePanel (editButton.getToggleState() ? 1 : 0); };
    editButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    wordsButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    addAndMakeVisible (editButton);

    addChildComponent (toolPill);
    addChildComponent (notesButton);
    notesButton.setButtonText (juce::String::fromUTF8 ("Notes \xe2\x96\xbe"));
    notesButton.setTooltip ("The notes themselves: split, join, the words, the next one to check, how readily the take is split");
    notesButton.setWantsKeyboardFocus (false);

    // The card is a member of editPanel but a child of the editor, so it is placed in the editor's
    // coordinates and does not vanish when the side panel is hidden.
    addChildComponent (editPanel.notesCard);
    editPanel.notesCard.anchor = &notesButton;
    // The click changes only the card. The button's lit state follows onShownChanged, so it also
    // stays right when the card is closed by other means.
    notesButton.onClick = [this] {
        auto& card = editPanel.notesCard;
        card.setVisible (! card.isVisible());
        if (card.isVisible())
            card.toFront (false);
    };
    editPanel.notesCard.onShownChanged = [this] (bool cardShown) {
        notesButton.setToggleState (cardShown, juce::dontSendNotification);
    };
    lyricsPanel.onWordClicked = [this] (int word) { showWordNote (word); };

    // Popup menus are not children of the editor and do not inherit its look; those that should
    // use these colours are given look before they open, as in showTrackMenu.
    look.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0x00000000));
    look.setColour (juce::PopupMenu::textColourId, juce::Colour (0xffeeeeee));
    look.setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xff8a8a8a));
    look.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff3a3a3a));
    look.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffffffff));
    look.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff404040));
    look.setColour (juce::ScrollBar::trackColourId, juce::Colour (0x00000000));
    look.setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0x00000000));

    captureButton.setToggleState (processor.listening.load(), juce::dontSendNotification);
    captureButton.setTooltip ("On until there are notes: what the track plays is kept and transcribed when playback stops. Turn it on for one more pass (the edits follow the notes)");
    captureButton.onClick = [this] { shown->listening = captureButton.getToggleState(); };

    openButton.onClick = [this] { chooseTakeFile(); };

    addChildComponent (addButton);
    addButton.setTooltip ("Another file as a track of its own (or drop files on the window): a tab each, played together, their notes faint behind each other's");
    addButton.setWantsKeyboardFocus (false);
    addButton.onClick = [this] { chooseTrackFiles(); };

    transcribeButton.setTooltip ("Transcribe what was kept so far, without stopping the DAW");
    transcribeButton.onClick = [this] { shown->analyseCapture(); };

    // Clamped so that a stored mix outside 0 to 1 cannot put the control out of its range.
    guideMix.showValue (juce::jlimit (0.0f, 1.0f, processor.guideMix.load()));
    guideMix.setTooltip ("What you hear: the track, the guide (a voice singing the notes, in tune, with the singer's vibrato and slides), or both");
    guideMix.onChange = [this] (float v) { shown->guideMix = v; };

    // The chips' drag and menu callbacks belong to the drag-out commands.
    midiChip.setTooltip ("Drag the notes into the DAW as a MIDI clip; the arrow saves a file and sets how they go out");

    playButton.setTooltip ("Play / pause (Space in the app; Shift+Space in a DAW, where Space is the DAW's)");
    playButton.onClick = [this] { transportProcessor().playOrStop(); };

    wordmark = juce::Drawable::createFromImageData (BinaryData::velmorawordmark_svg, BinaryData::velmorawordmark_svgSize);
    // createFromImageData returns null when the data cannot be read as a drawing.
    if (wordmark != nullptr)
        wordmark->replaceColour (juce::Colour (0xffffffff), juce::Colour (0xffeeeeee));

    playButton.setComponentID ("velmora.play");


    addAndMakeVisible (helpButton);
    helpButton.setTooltip ("Keys and moves (?)");
    helpButton.setWantsKeyboardFocus (false);
    helpButton.onClick = [this] { showShortcutSheet (! shortcutSheet.isVisible()); };
    addChildComponent (shortcutSheet);
    shortcutSheet.onClose = [this] { showShortcutSheet (false); };

    // Created here rather than as a plain member because it needs the editor's callbacks; code
    // that can run earlier must test the pointer for null.
    settingsSheet = std::make_unique<SettingsSheet> (settingsCallbacks());
    addChildComponent (*settingsSheet);
    settingsSheet->onClose = [this] { showSettingsSheet (false); };

    addAndMakeVisible (gear);
    gear.setTooltip ("Settings (Ctrl+,)");
    gear.onClick = [this] { showSettingsSheet (! settingsSheet->isVisible()); };

    addAndMakeVisible (audioChip);
    audioChip.label = "Drag audio";
    audioChip.lit = false;
    audioChip.setMouseClickGrabsKeyboardFocus (false);
    audioChip.setTooltip ("Drag the singing as edited into the DAW (drop it at the project's start), or save it from the arrow");
    connectDragChips();

    openButton.setVisible (processor.standalone);

    // The standalone program opens files instead of listening to a host, so the capture controls
    // are hidden and seeking goes to the transport's processor. In a host, seeking goes to the
    // shown track.
    if (processor.standalone)
    {
        captureButton.setVisible (false);
        transcribeButton.setVisible (false);
        noteView.emptyText = "Drop an audio file here, or open one";
        noteView.onSeek = [this] (double t) { transportProcessor().goTo (t); };
        noteView.onPlayRange = [this] (double start, double end, bool on) { setOwnPlayRange (start, end, on); };
    }
    else
    {
        playButton.setTooltip ("Play / pause: through ARA the DAW plays from here; else the plugin plays the take itself while the DAW stands");
        noteView.onSeek = [this] (double t) { shown->goTo (t); };
        transcribeButton.setVisible (false);
        noteView.emptyText = "Play the track in your DAW";
        noteView.spacePans = false;
    }

    // m4a is left out: this platform has no reader for it.
    noteView.formatsText = "wav, aiff, flac, mp3";

    // The processor can outlive the editor, so the destructor must clear this callback.
    processor.onAnalysisAdopted = [this] { adoptAnalysis(); };

    setResizable (true, true);
    setResizeLimits (960, 480, 3000, 2000);
    // setSize runs resized() at once, so it comes after the settings sheet exists and the
    // callbacks are set. 1100 by 620 lies within the limits above.
    setSize (1100, 620);

    // A take analysed before the window opened is not announced again through the callback just
    // set, so it is fetched here.
    adoptAnalysis();

    addChildComponent (updateButton);
    updateButton.setWantsKeyboardFocus (false);
    updateButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffd2cab8));
    updateButton.onClick = [this] { showUpdatePrompt(); };

    // Listening starts before the check, so its outcome cannot be missed; showUpdateNotice covers
    // what is already known.
    Updater::instance().addChangeListener (this);
    showUpdateNotice();
    Updater::instance().checkIfDue();

    refreshOpenButton();
    // 16 ms is about 62 ticks a second. Started last, once everything a tick may use is set up.
    startTimer (16);
}

VelmoraVocalEditor::~VelmoraVocalEditor()
{
    // The timer goes first, so that no tick runs while the rest is taken down.
    stopTimer();
    stopAudition();
    Updater::instance().removeChangeListener (this);
    Instances::get().removeListener (this);
    if (soloShown)
    {
        // The tracks live on after the window. The flag is cleared before the call so that
        // muteOtherTracks finds solo off and the other tracks are not left silent.
        soloShown = false;
        muteOtherTracks();
    }
    processor.onAnalysisAdopted = nullptr;
    setLookAndFeel (nullptr);
}

void VelmoraVocalEditor::setDragMode (DragMode mode)
{
    // Three modes map onto two flags: dragHarmonies tells singing from harmonies, and
    // dragAllHarmonies tells the mix from one of each. The first mode leaves dragAllHarmonies as
    // it was.
    switch (mode)
    {
        case DragMode::singingAsEdited:
            dragHarmonies = false;
            audioChip.label = "Drag audio";
            break;
        case DragMode::harmoniesMixed:
            dragHarmonies = true;
            dragAllHarmonies = false;
            audioChip.label = "Drag harmony";
            break;
        case DragMode::eachHarmony:
            dragHarmonies = true;
            dragAllHarmonies = true;
            audioChip.label = "Drag harmonies";
            break;
    }
    audioChip.repaint();
    repaint();
}

void VelmoraVocalEditor::showMessage (const juce::String& title, const juce::String& message)
{
    MessageRequest request;
    request.title = title;
    request.text = message;
    // Ties the message to this editor's window.
    request.attachedTo = this;
    editormessages::show (request);
}

void VelmoraVocalEditor::launchChooser (const juce::String& title, const juce::File& startAt, const juce::String& filter,
                                        int chooserFlags, std::function<void (const juce::FileChooser&)> answered)
{
    chooser.reset(); // the previous chooser goes before the next one opens
    // The member keeps the chooser alive while its dialog is open, since launchAsync returns at
    // once; a local one would close it. Only one can be open at a time.
    chooser = std::make_unique<juce::FileChooser> (title, startAt, filter);
    // answered is captured by copy because it runs after this method has returned. It also runs
    // when the dialog is cancelled, so it must cope with an empty result.
    chooser->launchAsync (chooserFlags, [safe = juce::Component::SafePointer<VelmoraVocalEditor> (this), answered] (const juce::FileChooser& fc) {
        if (safe != nullptr)
            answered (fc);
    });
}
