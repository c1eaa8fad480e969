#include "daw/VelmoraDocumentController.h"
#include "daw/AraLog.h"
#include "daw/VelmoraPlaybackRenderer.h"

VelmoraDocumentController::VelmoraDocumentController (const ara::HostInstance& host, const ara::DocumentProperties& properties)
    : ara::DocumentControllerSpecialisation (host, properties)
{
    appendAraLog ("ARA: the DAW made a document controller");
}

VelmoraDocumentController::~VelmoraDocumentController()
{
    keptArchive.reset();
    araArchive.clear();
}

// The archive's reader and writer fill these two; until then a stored
// document holds nothing of ours and a restore takes nothing.
bool VelmoraDocumentController::doRestoreObjectsFromStream (ara::InputStream& input, const ara::RestoreObjectsFilter*)
{
    return ! input.failed();
}

bool VelmoraDocumentController::doStoreObjectsToStream (ara::OutputStream& output, const ara::StoreObjectsFilter*)
{
    return ! output.failed();
}

ara::PlaybackRenderer* VelmoraDocumentController::doCreatePlaybackRenderer()
{
    return new VelmoraPlaybackRenderer (getDocumentController());
}
