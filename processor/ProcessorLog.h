#pragma once

#include "core/AraLog.h"
#include "processor/VelmoraVocalProcessor.h"

/*  The diagnostics log as a processor writes it: each line tagged with the
    processor, a line that repeats the processor's previous one left out
    (core/AraLog.h holds the log itself). Any thread. */

inline void writeAraLog (VelmoraVocalProcessor& processor, const juce::String& message)
{
    writeAraLog (&processor, processor.previousLogMessage, message);
}

inline void forgetAraLogRepeat (VelmoraVocalProcessor& processor)
{
    forgetAraLogRepeat (processor.previousLogMessage);
}
