/*
 * Asks JUCE which host the process runs in and maps the answer to a kind. The first match wins, a
 * host that matches none keeps the default kind, and the path is filled in either way.
 */
#include "core/DawHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

DawHost DawHost::current()
{
    const juce::PluginHostType type;
    DawHost host;
    host.path = juce::PluginHostType::getHostPath();
    if (type.isAbletonLive())
        host.kind = Kind::abletonLive;
    else if (type.isLogic())
        host.kind = Kind::logic;
    else if (type.isFruityLoops())
        host.kind = Kind::flStudio;
    else if (type.isReaper())
        host.kind = Kind::reaper;
    else if (type.isCubase() || type.isNuendo())
        host.kind = Kind::cubaseOrNuendo;
    else if (type.isStudioOne() || type.isFenderStudioPro())
        host.kind = Kind::studioOne;
    return host;
}
