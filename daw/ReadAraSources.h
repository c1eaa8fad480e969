#pragma once

#include "core/VelmoraVocalProcessor.h"

#include <map>

/** One source of a read: its cached audio when that can be used as it is,
    else a reader to read it with. */
struct SourceToRead
{
    std::shared_ptr<ara::AudioSourceReader> reader;
    std::shared_ptr<VelmoraVocalProcessor::AraSourceAudio> audio;
};

/** The job that reads the sources of the regions (sorted by start) at
    sampleRate and composes them; launched by updateAra on a thread of its
    own. It touches no field of the processor: what it finds goes back to the
    message thread as posted messages, which check alive first, and the read
    list goes back with them, so that the readers are released there. */
void readAraSources (VelmoraVocalProcessor* processor, std::shared_ptr<std::atomic<bool>> alive, AraReadList readList,
                     std::vector<TakeRegion> regions, double sampleRate);
