/*
 * Turns the ARA settings into the plain record of C pointers that a host reads, and keeps the API
 * generation the host chose. The record's initialise and uninitialise entries point at the
 * functions here, which share one process-wide atomic.
 */
#include "daw/AraFactoryRecord.h"

#include <atomic>

namespace ara
{
namespace
{
std::atomic<int32_t> chosenGeneration { 0 };

std::vector<const char*> pointersTo (const std::vector<std::string>& texts)
{
    // The pointers stay valid only while texts and its strings are neither changed nor destroyed.
    std::vector<const char*> pointers;
    for (const auto& t : texts)
        pointers.push_back (t.c_str());
    return pointers;
}
} // namespace

void initializeARAWithConfiguration (const InterfaceConfiguration* configuration)
{
    // A null configuration leaves 0, which reads as not initialised.
    chosenGeneration = configuration != nullptr ? configuration->desiredApiGeneration : 0;
}

void uninitializeARA()
{
    chosenGeneration = 0;
}

int32_t initializedApiGeneration() noexcept
{
    return chosenGeneration.load();
}

// The members initialise in declaration order: the copied config, the ID pointers into that copy,
// then the record pointing at both. Reordering them would leave pointers to strings not yet built.
// An empty list is given as count 0 with a null pointer.
FactoryRecord::FactoryRecord (const FactoryConfig& c, CreateFunction create)
    : config (c), compatibleIDs (pointersTo (config.compatibleDocumentArchiveIDs)),
      factory {
          sizeof (Factory),
          config.lowestSupportedApiGeneration,
          config.highestSupportedApiGeneration,
          config.factoryID.c_str(),
          &initializeARAWithConfiguration,
          &uninitializeARA,
          config.plugInName.c_str(),
          config.manufacturerName.c_str(),
          config.informationURL.c_str(),
          config.version.c_str(),
          create,
          config.documentArchiveID.c_str(),
          compatibleIDs.size(),
          compatibleIDs.empty() ? nullptr : compatibleIDs.data(),
          config.analyzeableContentTypes.size(),
          config.analyzeableContentTypes.empty() ? nullptr : config.analyzeableContentTypes.data(),
          config.supportedPlaybackTransformationFlags,
          config.supportsStoringAudioFileChunks,
      }
{
}
} // namespace ara
