#pragma once

#include "core/DawHost.h"

/** The host's way to get a clip's audio to the plug-in. */
juce::String dawBounceHint (const DawHost& host = DawHost::current());
