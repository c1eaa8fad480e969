// Transport commands for the companion device: when the DAW is Ableton Live
// without ARA, play, stop and locate reach it through the device, which
// reads <link id>.cmd in the link folder. The device keeps the file "alive"
// there fresh while it runs; a heartbeat 3 s old or more means it is not
// there to hear, and the caller falls back to its own transport.
// Message thread.

#include "core/LinkFiles.h"
#include "core/SafeFileWrite.h"
#include "link/LinkFolder.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
constexpr juce::int64 heartbeatAgeLimitSeconds = 3;
}

bool VelmoraVocalProcessor::sendLinkCommand (int kind, double seconds)
{
    if (standalone)
        return false;
    const int id = linkId.load();
    const auto folder = linkFolder();
    if (id == 0 || ! linkfiles::makePrivateFolder (folder)) // nothing goes into a folder others can reach
        return false;

    const auto heartbeat = linkfiles::factsOf (folder.getChildFile ("alive"));
    if (! heartbeat.exists || heartbeat.folder
        || (juce::Time::currentTimeMillis() - heartbeat.modified) / 1000 >= heartbeatAgeLimitSeconds)
        return false;

    const auto command = kind == 0 ? "seek " + juce::String (seconds, 6) : juce::String (kind == 1 ? "play" : "stop");
    const auto line = juce::String (juce::Time::currentTimeMillis()) + " " + command;
    // The write renames a whole new file over the old one: the device never
    // reads half a command, and a symlink put there is replaced.
    return safewrite::writeBytes (folder.getChildFile (juce::String (id) + ".cmd"), line.toRawUTF8(), line.getNumBytesAsUTF8());
}
