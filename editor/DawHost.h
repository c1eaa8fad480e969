#pragma once

#include <juce_core/juce_core.h>

/*  The host a plug-in instance runs in, as far as the editor's hints tell
    hosts apart: the named DAWs whose ways of handing a clip to the plug-in
    differ, and the host program's path for the two that are told by it.
    A plain value; current() asks the framework (juce::PluginHostType), tests
    make their own. Message thread. */
struct DawHost
{
    enum class Kind
    {
        other,
        abletonLive,
        logic,
        flStudio,
        reaper,
        cubaseOrNuendo, // Steinberg Cubase or Nuendo
        studioOne       // PreSonus Studio One or Fender Studio Pro
    };

    Kind kind = Kind::other;
    juce::String path; // the host program's full path

    /** The host this process runs in. */
    static DawHost current();
};

/** The host's way to get a clip's audio to the plug-in. */
juce::String dawBounceHint (const DawHost& host = DawHost::current());
