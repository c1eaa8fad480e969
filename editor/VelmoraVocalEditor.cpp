#include "editor/VelmoraVocalEditor.h"
#include "core/VelmoraVocalProcessor.h"

VelmoraVocalEditor::VelmoraVocalEditor (VelmoraVocalProcessor& p)
    : AudioProcessorEditor (p), processor (p)
{
    setResizable (true, true);
    setResizeLimits (640, 400, 4096, 3072);
    setSize (1100, 700);
}

VelmoraVocalEditor::~VelmoraVocalEditor() = default;

void VelmoraVocalEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15161a));
    g.setColour (juce::Colour (0xffe8e6e3));
    g.setFont (juce::FontOptions (28.0f));
    g.drawText ("Velmora Vocal", getLocalBounds(), juce::Justification::centred);
}
