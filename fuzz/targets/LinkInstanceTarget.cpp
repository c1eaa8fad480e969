// The companion folder's instance files: the bytes as another instance's
// file in the link folder, listed by a plug-in processor for its scale menu.

#include "../FuzzTargets.h"
#include "core/LinkFiles.h"
#include "link/LinkFolder.h"
#include "processor/VelmoraVocalProcessor.h"

int fuzzLinkInstance (const uint8_t* data, size_t size)
{
    const auto instances = linkFolder().getChildFile ("instances");
    if (! linkfiles::makePrivateFolder (linkFolder()) || ! linkfiles::makePrivateFolder (instances))
        std::abort();
    const auto file = instances.getChildFile (juce::String::repeatedString ("0f", 16) + ".json");
    if (! file.replaceWithData (data, size) && size > 0)
        std::abort();

    VelmoraVocalProcessor p;
    p.userKey = 4; // an instance of that scale is left out
    listLinkInstances (p);
    file.deleteFile();
    return 0;
}
