#pragma once

#include "daw/AraRoles.h"

/** The playback renderer the document controller makes for the host. It
    renders nothing itself: the processor's audio thread plays the take
    composed from the regions, and the renderer's role and regions only tell
    the processor's ARA step which regions form the take. */
class VelmoraPlaybackRenderer : public ara::PlaybackRenderer
{
public:
    explicit VelmoraPlaybackRenderer (ara::DocumentController& owner) : ara::PlaybackRenderer (owner) {}
    ~VelmoraPlaybackRenderer() override;
};
