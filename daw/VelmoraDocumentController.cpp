/*
 * Logs the making of a document's controller, drops its archive data at the end and supplies the
 * plug-in's own playback renderer.
 */
#include "daw/VelmoraDocumentController.h"
#include "core/AraLog.h"
#include "daw/VelmoraPlaybackRenderer.h"

VelmoraDocumentController::VelmoraDocumentController (const ara::HostInstance& host, const ara::DocumentProperties& properties)
    : ara::DocumentControllerSpecialisation (host, properties)
{
    appendAraLog ("ARA: the DAW made a document controller");
}

VelmoraDocumentController::~VelmoraDocumentController()
{
    keptArchive.reset();
    // A state block shared elsewhere lives on until its last holder lets go.
    araArchive.clear();
}

// The archive's store and restore: ara/AraArchive.cpp.

ara::PlaybackRenderer* VelmoraDocumentController::doCreatePlaybackRenderer()
{
    return new VelmoraPlaybackRenderer (getDocumentController());
}
