/*
 * Builds the model's objects and ends them; linking them into their owners' lists is left to
 * DocumentController.
 */
#include "daw/AraDocument.h"

namespace ara
{
AudioSource::AudioSource (Document& d, void* ref, AudioSourceProperties p)
    : document (d), hostRef (ref), properties (std::move (p))
{
}

AudioSource::~AudioSource()
{
    // Listeners are told before any member goes, so they can still use the source and remove
    // themselves from within the call.
    listeners.call ([this] (Listener& l) { l.willDestroyAudioSource (this); });
    modifications.clear();
}

AudioModification::AudioModification (AudioSource& s, AudioModificationProperties p)
    : source (s), properties (std::move (p))
{
}

AudioModification::~AudioModification() = default;

PlaybackRegion::PlaybackRegion (AudioModification& m, PlaybackRegionProperties p)
    : modification (m), properties (p)
{
    // getRegionSequence dereferences this pointer unchecked, so a region without a sequence must
    // not be made.
    jassert (properties.regionSequence != nullptr);
}

RegionSequence::RegionSequence (Document& d, RegionSequenceProperties p)
    : document (d), properties (std::move (p))
{
}

Document::Document (DocumentController& c, std::string n)
    : controller (c), name (std::move (n))
{
}

Document::~Document() = default;
} // namespace ara
