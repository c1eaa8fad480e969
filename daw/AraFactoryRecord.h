#pragma once

#include "daw/AraDocumentController.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/*  The factory record through which a host finds a plug-in's ARA side, and
    the settings it is built from.

    createARAFactory<Specialisation> (config) builds the record once per
    process (a function-local static, kept until exit) and points its
    document-controller entry at a function that makes a Specialisation.
    The strings live as long as the record. Any thread. */
namespace ara
{
/** What the host asks of the plug-in at initialisation. */
struct InterfaceConfiguration
{
    int32_t desiredApiGeneration = 0;
};

/** The factory record, in the order a host reads it. */
struct Factory
{
    size_t structSize = 0;
    int32_t lowestSupportedApiGeneration = 0;
    int32_t highestSupportedApiGeneration = 0;
    const char* factoryID = nullptr;
    void (*initializeARAWithConfiguration) (const InterfaceConfiguration*) = nullptr;
    void (*uninitializeARA)() = nullptr;
    const char* plugInName = nullptr;
    const char* manufacturerName = nullptr;
    const char* informationURL = nullptr;
    const char* version = nullptr;
    DocumentController* (*createDocumentControllerWithDocument) (const HostInstance*, const DocumentProperties*) = nullptr;
    const char* documentArchiveID = nullptr;
    size_t compatibleDocumentArchiveIDsCount = 0;
    const char* const* compatibleDocumentArchiveIDs = nullptr;
    size_t analyzeableContentTypesCount = 0;
    const int32_t* analyzeableContentTypes = nullptr;
    int32_t supportedPlaybackTransformationFlags = 0;
    bool supportsStoringAudioFileChunks = false;
};

/** The plug-in's ARA settings, from which its factory record is built. */
struct FactoryConfig
{
    int32_t lowestSupportedApiGeneration = 0;
    int32_t highestSupportedApiGeneration = 0;
    std::string factoryID, plugInName, manufacturerName, informationURL, version, documentArchiveID;
    std::vector<std::string> compatibleDocumentArchiveIDs;
    std::vector<int32_t> analyzeableContentTypes;
    int32_t supportedPlaybackTransformationFlags = 0;
    bool supportsStoringAudioFileChunks = false;
};

/** The framework's initialisation entries of every factory record. The
    generation the host chose is kept until uninitializeARA. */
void initializeARAWithConfiguration (const InterfaceConfiguration* configuration);
void uninitializeARA();
/** The generation the host initialised with; 0 when not initialised. */
int32_t initializedApiGeneration() noexcept;

/** A factory record and the strings it points to. */
class FactoryRecord
{
public:
    using CreateFunction = DocumentController* (*) (const HostInstance*, const DocumentProperties*);

    FactoryRecord (const FactoryConfig& config, CreateFunction create);

private:
    const FactoryConfig config; // the strings the record points to
    const std::vector<const char*> compatibleIDs;

public:
    const Factory factory;

    JUCE_DECLARE_NON_COPYABLE (FactoryRecord)
};

/** The record for Specialisation, built on the first call from its config
    (later configs are not looked at). */
template <typename Specialisation>
const Factory* createARAFactory (const FactoryConfig& config)
{
    static const FactoryRecord record (config, [] (const HostInstance* host, const DocumentProperties* properties) -> DocumentController*
    {
        auto* made = new Specialisation (host != nullptr ? *host : HostInstance {},
                                         properties != nullptr ? *properties : DocumentProperties {});
        return &made->getDocumentController();
    });
    return &record.factory;
}
} // namespace ara
