/*
 * Defines the renderer's destructor; the base class does the unregistering.
 */
#include "daw/VelmoraPlaybackRenderer.h"

VelmoraPlaybackRenderer::~VelmoraPlaybackRenderer() = default;
