#pragma once

#include "daw/AraDocumentController.h"

#include <map>
#include <memory>
#include <string>

/*  The plug-in's document controller, one per ARA document (plug-in module
    only). It holds the document's archive data: per audio-modification ID
    the state block of the track it belonged to (araArchive), and a newer
    version's archive kept whole (keptArchive). The processors bound to the
    document reach it through their roles' framework controller
    (getSpecialisedDocumentController).

    araArchive and keptArchive are written by restore and read by store
    (the host's thread, under the message manager's lock when that is not
    the message thread; ara/AraArchive.h) and by the processors' ARA step
    (message thread). */
class VelmoraDocumentController : public ara::DocumentControllerSpecialisation
{
public:
    VelmoraDocumentController (const ara::HostInstance& host, const ara::DocumentProperties& properties);
    ~VelmoraDocumentController() override;

    /** Audio-modification persistent ID to its track's state block; the IDs
        of one track share one block. */
    std::map<std::string, std::shared_ptr<juce::MemoryBlock>> araArchive;

    /** A newer version's archive, byte for byte; empty unless one was read. */
    juce::MemoryBlock keptArchive;

protected:
    bool doRestoreObjectsFromStream (ara::InputStream& input, const ara::RestoreObjectsFilter* filter) override;
    bool doStoreObjectsToStream (ara::OutputStream& output, const ara::StoreObjectsFilter* filter) override;
    ara::PlaybackRenderer* doCreatePlaybackRenderer() override;
};
