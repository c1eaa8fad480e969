// The scale menu of the edit panel's scale button and the scale editor it
// opens. The menu keeps what it was built from (the shown track's id, the
// take's key, the other instances' scales), so a choice made after the
// shown track changed, or naming an instance the menu did not list, is
// dropped. The scale editor reports every click, which becomes the shown
// track's scale at once while that track is still shown. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "noteeditor/ScaleEditor.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
constexpr int chromaticId = 1, takeKeyId = 2, editScaleId = 3, firstKeyId = 100, firstInstanceId = 300;
constexpr size_t maxInstances = 16;
} // namespace

VelmoraVocalEditor::ScaleMenuChoices VelmoraVocalEditor::scaleMenuChoices (std::vector<LinkInstance> others) const
{
    ScaleMenuChoices choices;
    choices.trackId = shown->instanceId;
    if (const auto result = shown->retuner->analysis(); result != nullptr && result->key.found)
        choices.takeKey = result->key.number();
    if (others.size() > maxInstances)
        others.resize (maxInstances);
    choices.others = std::move (others);
    return choices;
}

juce::PopupMenu VelmoraVocalEditor::scaleMenu (const ScaleMenuChoices& choices) const
{
    const int code = shown->userKey.load();
    juce::PopupMenu menu;
    menu.addSectionHeader ("Pull the notes onto");
    menu.addItem (chromaticId, "Every semitone (chromatic)", true, code < 0);
    if (choices.takeKey >= 0)
        menu.addItem (takeKeyId, "The take's key: " + scaleName (choices.takeKey), true, code == choices.takeKey);
    for (size_t i = 0; i < choices.others.size(); ++i)
    {
        const auto& other = choices.others[i];
        menu.addItem (firstInstanceId + (int) i,
                      (other.name.isEmpty() ? juce::String ("Like another track") : "Like " + other.name) + ": "
                          + scaleName (other.scale));
    }
    menu.addSeparator();
    menu.addItem (editScaleId, juce::String::fromUTF8 ("Edit the scale\xe2\x80\xa6  (notes in, out, left as sung)"));
    for (const bool minor : { false, true })
    {
        menu.addColumnBreak();
        menu.addSectionHeader (minor ? "Minor" : "Major");
        for (int j = minor ? 12 : 0; j < (minor ? 24 : 12); ++j)
            menu.addItem (firstKeyId + j, scaleName (j), true, code == j);
    }
    return menu;
}

void VelmoraVocalEditor::showScaleMenu()
{
    auto choices = scaleMenuChoices (listLinkInstances (*shown));
    auto menu = scaleMenu (choices);
    menu.setLookAndFeel (&look);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&editPanel.body.scaleButton),
                        [safe = juce::Component::SafePointer<VelmoraVocalEditor> (this), choices] (int id) {
                            if (safe != nullptr)
                                safe->scaleMenuChosen (id, choices);
                        });
}

void VelmoraVocalEditor::scaleMenuChosen (int id, const ScaleMenuChoices& choices)
{
    if (shown->instanceId != choices.trackId)
        return;
    if (id == chromaticId)
        setScale (-1);
    else if (id == takeKeyId && choices.takeKey >= 0)
        setScale (choices.takeKey);
    else if (id >= firstInstanceId)
    {
        if (const auto i = (size_t) (id - firstInstanceId); i < choices.others.size())
            setScale (choices.others[i].scale);
    }
    else if (id >= firstKeyId && id < firstKeyId + 24)
        setScale (id - firstKeyId);
    else if (id == editScaleId)
        openScaleEditor();
}

std::unique_ptr<ScaleEditor> VelmoraVocalEditor::makeScaleEditor()
{
    auto scaleEditor = std::make_unique<ScaleEditor> (shown->userKey.load());
    scaleEditor->onChange = [safe = juce::Component::SafePointer<VelmoraVocalEditor> (this), id = shown->instanceId] (int code) {
        if (safe != nullptr && safe->shown->instanceId == id)
            safe->setScale (code);
    };
    return scaleEditor;
}

void VelmoraVocalEditor::openScaleEditor()
{
    if (openCallOut != nullptr)
        openCallOut->dismiss();
    auto& button = editPanel.body.scaleButton;
    openCallOut = &juce::CallOutBox::launchAsynchronously (makeScaleEditor(), getLocalArea (&button, button.getLocalBounds()), this);
}
