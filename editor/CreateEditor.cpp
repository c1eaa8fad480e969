// The processor's window: the one member of the processor defined above it,
// so that the processor's own folder never includes the editor's. Message
// thread (the host asks for the window).

#include "editor/VelmoraVocalEditor.h"
#include "processor/VelmoraVocalProcessor.h"

juce::AudioProcessorEditor* VelmoraVocalProcessor::createEditor()
{
    return new VelmoraVocalEditor (*this);
}
