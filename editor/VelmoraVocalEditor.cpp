#include "editor/VelmoraVocalEditor.h"

#include "core/VelmoraVocalProcessor.h"
#include "editor/MessageHook.h"

namespace
{
/** The extensions a drop accepts (case ignored). */
const juce::StringArray droppable { "wav", "aif", "aiff", "flac", "mp3", "m4a", "caf", "ogg" };

bool hasDroppableExtension (const juce::String& path)
{
    const auto name = path.fromLastOccurrenceOf ("/", false, false);
    return name.containsChar ('.') && droppable.contains (name.fromLastOccurrenceOf (".", false, false), true);
}

/** The folder the editor's own drag-outs are written to. */
juce::File dragFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Velmora Vocal drags");
}

constexpr juce::uint32 confirmWindowMs = 4000;
} // namespace

VelmoraVocalEditor::VelmoraVocalEditor (VelmoraVocalProcessor& p)
    : AudioProcessorEditor (p), processor (p), shown (&p)
{
    midiChip.label = "Drag MIDI";
    audioChip.label = "Drag audio";
    addAndMakeVisible (midiChip);
    addAndMakeVisible (audioChip);
    connectDragChips();

    openButton.onClick = [this] { chooseTakeFile(); };
    addButton.setButtonText ("+ Add audio");
    addButton.onClick = [this] { chooseTrackFiles(); };
    addAndMakeVisible (openButton);
    addChildComponent (addButton);
    addButton.setVisible (processor.standalone);
    refreshOpenButton();

    Instances::get().addListener (this);
    setWantsKeyboardFocus (true);
    setResizable (true, true);
    setResizeLimits (640, 400, 4096, 3072);
    setSize (1100, 700);
}

VelmoraVocalEditor::~VelmoraVocalEditor()
{
    Instances::get().removeListener (this);
}

void VelmoraVocalEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15161a));
    g.setColour (juce::Colour (0xffe8e6e3));
    g.setFont (juce::FontOptions (28.0f));
    g.drawText ("Velmora Vocal", getLocalBounds(), juce::Justification::centred);
    if (hint.isNotEmpty())
    {
        g.setFont (juce::FontOptions (13.0f));
        g.drawText (hint, getLocalBounds().reduced (12).removeFromTop (20), juce::Justification::topRight);
    }
}

void VelmoraVocalEditor::resized()
{
    auto top = getLocalBounds().reduced (8).removeFromTop (32);
    openButton.setBounds (top.removeFromLeft (juce::jmax (120, openButton.getBestWidthForHeight (32) + 16)));
    top.removeFromLeft (6);
    if (addButton.isVisible())
        addButton.setBounds (top.removeFromLeft (110));
    audioChip.setBounds (top.removeFromRight (150));
    top.removeFromRight (6);
    midiChip.setBounds (top.removeFromRight (130));
}

bool VelmoraVocalEditor::keyPressed (const juce::KeyPress& key)
{
    if (! processor.standalone)
        return false;
    const auto mods = key.getModifiers();
    if (! mods.isCommandDown())
        return false;
    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    if (code == 'S')
    {
        saveSessionAs (mods.isShiftDown());
        return true;
    }
    if (code == 'O' && mods.isShiftDown())
    {
        openSessionChooser();
        return true;
    }
    return false;
}

void VelmoraVocalEditor::setDragMode (DragMode mode)
{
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

bool VelmoraVocalEditor::isInterestedInFileDrag (const juce::StringArray& paths)
{
    return std::any_of (paths.begin(), paths.end(), [] (const juce::String& p) { return hasDroppableExtension (p); });
}

void VelmoraVocalEditor::filesDropped (const juce::StringArray& paths, int, int)
{
    const auto drags = dragFolder();
    VelmoraVocalProcessor* added = nullptr;
    for (const auto& path : paths)
    {
        if (! hasDroppableExtension (path))
            continue;
        const juce::File file (path);
        if (file.isAChildOf (drags))
        {
            hint = "Dropped back on itself: nothing replaced";
            repaint();
            continue;
        }
        if (! shown->standalone)
        {
            hint = "In a DAW the take is the track: put the file on this track in the DAW (or open it in the Velmora Vocal app)";
            repaint();
            return;
        }
        const bool ownerHasTake = processor.takeLength.load() > 0.0;
        if (! ownerHasTake && trackHasWork())
        {
            const auto now = millisecondClock();
            if (dropTime == 0 || now - dropTime > confirmWindowMs || dropPath != path)
            {
                dropTime = now;
                dropPath = path;
                hint = "Drop it again to replace this take: its edits, harmonies and note fixes go";
                repaint();
                return;
            }
            dropTime = 0;
        }
        if (ownerHasTake)
        {
            if (auto* track = processor.addTrack (path, nullptr))
                added = track;
            else
                showCantOpen (*this, file);
        }
        else if (! shown->openTakeFile (path))
        {
            showCantOpen (*this, file);
        }
        else
        {
            refreshOpenButton();
        }
    }
    if (added != nullptr)
    {
        refreshTrackTabs();
        selectTrack (added);
    }
}

void showCantOpen (VelmoraVocalEditor& editor, const juce::File& file)
{
    MessageRequest request;
    request.title = "Can't open " + file.getFileName();
    request.text = "It has no audio in it, or it is in a format Velmora can't read. Try a wav, aiff, flac, mp3 or m4a with sound in it.";
    request.attachedTo = &editor;
    editormessages::show (request);
}

void VelmoraVocalEditor::showMessage (const juce::String& title, const juce::String& message)
{
    MessageRequest request;
    request.title = title;
    request.text = message;
    request.attachedTo = this;
    editormessages::show (request);
}

void VelmoraVocalEditor::launchChooser (const juce::String& title, const juce::File& startAt, const juce::String& filter,
                                        int flags, std::function<void (const juce::FileChooser&)> answered)
{
    chooser.reset(); // the previous chooser goes before the next one opens
    chooser = std::make_unique<juce::FileChooser> (title, startAt, filter);
    chooser->launchAsync (flags, [safe = juce::Component::SafePointer<VelmoraVocalEditor> (this), answered] (const juce::FileChooser& fc) {
        if (safe != nullptr)
            answered (fc);
    });
}

void VelmoraVocalEditor::instancesChanged()
{
    refreshTrackTabs();
}

void VelmoraVocalEditor::instanceRemoved (VelmoraVocalProcessor* p)
{
    if (p == shown)
        shown = &processor;
}
