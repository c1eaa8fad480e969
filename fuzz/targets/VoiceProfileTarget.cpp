// The voice profile's reader: the bytes as the profile file of a store,
// read, and the profile's text written.

#include "../FuzzTargets.h"
#include "FuzzScratch.h"
#include "noteeditor/VoiceProfile.h"

int fuzzVoiceProfile (const uint8_t* data, size_t size)
{
    const auto file = fuzzscratch::fileWith ("voice-profile.json", data, size);
    VoiceProfileStore store ([file] { return file; });
    store.read();
    voiceProfileText (store.profile);
    return 0;
}
