#include "daw/ReadAraSources.h"

// Filled by the source reader: until it lands, a read hands its readers back
// to the message thread and reads nothing, so the read stays unanswered.
void readAraSources (VelmoraVocalProcessor*, std::shared_ptr<std::atomic<bool>>, AraReadList readList, std::vector<TakeRegion>, double)
{
    juce::MessageManager::callAsync ([readers = std::move (readList)] {});
}
