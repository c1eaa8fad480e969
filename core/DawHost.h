#pragma once

#include <juce_core/juce_core.h>

/*  The host a plug-in instance runs in, as far as the program tells hosts
    apart: the named DAWs whose ways of handing a clip to the plug-in differ,
    and the host program's path for the hosts that are told by it (LUNA,
    Studio Pro). A plain value; current() asks the framework
    (juce::PluginHostType), tests make their own. Message thread. */
struct DawHost
{
    enum class Kind
    {
        other,
        abletonLive,    // every Live version
        logic,          // Apple Logic
        flStudio,
        reaper,
        cubaseOrNuendo, // every Steinberg Cubase or Nuendo version
        studioOne       // PreSonus Studio One or Fender Studio Pro
    };

    Kind kind = Kind::other;
    juce::String path; // the host program's full path

    /** The host this process runs in. */
    static DawHost current();
};
