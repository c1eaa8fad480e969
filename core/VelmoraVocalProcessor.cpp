/*
 * Presents a pass-through stereo or mono effect to the host: construction registers the buses and
 * one parameter, audio blocks leave unchanged, and the factory function at the end makes each
 * instance the wrappers ask for.
 */
#include "core/VelmoraVocalProcessor.h"
#include "editor/VelmoraVocalEditor.h"

VelmoraVocalProcessor::VelmoraVocalProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    auto link = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "oskellink", 1 },
                                                             "Velmora Link (pairing, set by itself)",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f),
                                                             0.0f);
    // Taken before release() empties the unique_ptr; addParameter then makes the base class the
    // owner, so linkParameter must never be deleted here.
    linkParameter = link.get();
    addParameter (link.release());
}

VelmoraVocalProcessor::~VelmoraVocalProcessor() = default;

bool VelmoraVocalProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    // A disabled main output is an empty channel set, so it is refused here too.
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // Mono in with stereo out is refused, for example.
    return layouts.getMainInputChannelSet() == out;
}

void VelmoraVocalProcessor::prepareToPlay (double, int) {}

void VelmoraVocalProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
}

juce::AudioProcessorEditor* VelmoraVocalProcessor::createEditor()
{
    // The caller takes ownership of the editor, which keeps a reference to this processor.
    return new VelmoraVocalEditor (*this);
}

// The plug-in wrappers create the audio component through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraVocalProcessor();
}
