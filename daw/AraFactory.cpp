/*
 * Supplies the plug-in's fixed ARA settings and hands out the factory record built from them. The
 * record keeps its own copy of the settings, taken on the first request, so later calls return the
 * same record.
 */
#include "core/AraLog.h"
#include "daw/AraFactory.h"
#include "daw/VelmoraDocumentController.h"

#include <juce_audio_processors/juce_audio_processors.h>

const ara::FactoryConfig& velmoraFactoryConfig()
{
    static const ara::FactoryConfig config {
        3,
        4,
        "com.velmoraaudio.vocal.arafactory.1.0.0",
        "Velmora Vocal",
        "Velmora",
        "",
        "1.0.0",
        "com.velmoraaudio.vocal.aradocumentarchive.1",
        {}, // no compatible archive IDs
        {}, // no analyzeable content types
        0,  // no playback transformations
        false,
    };
    return config;
}

const ara::Factory* createARAFactory()
{
    // Logged at every request, also when the record already exists.
    appendAraLog ("ARA: the DAW asked for the factory (" + juce::String (juce::PluginHostType().getHostDescription()) + ")");
    return ara::createARAFactory<VelmoraDocumentController> (velmoraFactoryConfig());
}
