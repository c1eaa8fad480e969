// The companion link's folder, the choice of the link id at the start of
// every tick's link step, the instance file that tells the other instances
// this track's name and scale, and the listing of theirs. Message thread.

#include "link/LinkFolder.h"
#include "core/LinkFiles.h"
#include "core/PlatformFolders.h"
#include "core/SafeFileWrite.h"
#include "processor/Instances.h"
#include "processor/ProcessorLog.h"
#include "processor/VelmoraVocalProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// An instance file is a small object; anything larger is not one.
constexpr juce::int64 maxInstanceFileBytes = 64 * 1024;
// A file not rewritten for this long belongs to an instance that has gone.
constexpr juce::int64 instanceFileAgeLimitSeconds = 6;
constexpr float linkIdScale = 100000.0f;

bool isInstanceFileName (const juce::String& name)
{
    return name.length() == 32 + 5 && name.endsWith (".json")
           && name.dropLastCharacters (5).containsOnly ("0123456789abcdefABCDEF");
}

// The scale code the instance file advertises: the chosen scale, else the
// key of the lead's analysis; -1 when there is none.
int advertisedScale (const VelmoraVocalProcessor& p, const AnalysisResult* lead)
{
    const int chosen = p.userKey.load();
    if (chosen >= 0)
        return chosen;
    if (lead != nullptr && lead->key.found)
        return lead->key.number();
    return -1;
}
} // namespace

juce::File linkFolder()
{
    const auto data = userDataFolderIfKnown();
    if (data == juce::File())
        return {};
    return data.getChildFile ("Velmora Vocal").getChildFile ("Link");
}

juce::File linkInstanceFile (const VelmoraVocalProcessor& processor)
{
    const auto folder = linkFolder();
    if (folder == juce::File())
        return {};
    return folder.getChildFile ("instances").getChildFile (processor.instanceId + ".json");
}

int linkIdOfParameter (float value)
{
    return (int) std::lround (value * linkIdScale);
}

std::vector<LinkInstance> listLinkInstances (const VelmoraVocalProcessor& processor)
{
    std::vector<LinkInstance> list;
    const auto folder = linkFolder();
    if (folder == juce::File())
        return list;

    const auto now = juce::Time::currentTimeMillis();
    const auto own = linkInstanceFile (processor).getFullPathName();
    const int chosen = processor.userKey.load();

    for (const auto& entry : juce::RangedDirectoryIterator (folder.getChildFile ("instances"), false, "*.json",
                                                            juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (! isInstanceFileName (file.getFileName()) || file.getFullPathName().equalsIgnoreCase (own))
            continue;
        const auto facts = linkfiles::factsOf (file);
        if (! facts.regular || (now - facts.modified) / 1000 > instanceFileAgeLimitSeconds)
            continue;
        const auto bytes = linkfiles::readRegularFile (file, maxInstanceFileBytes);
        if (! bytes.has_value())
            continue;
        const auto json = linkfiles::parseJson (*bytes);
        const auto* object = json.getDynamicObject();
        if (object == nullptr)
            continue;
        const auto& scaleValue = object->getProperty ("scale");
        // Only a whole number in the int range is a scale code; anything else
        // (a string, a flag, a fraction, a huge number) counts as none.
        const double asNumber = scaleValue.isInt() || scaleValue.isInt64() || scaleValue.isDouble() ? (double) scaleValue : -1.0;
        const int scale = asNumber >= 0.0 && asNumber <= 2147483647.0 && juce::exactlyEqual (std::trunc (asNumber), asNumber) ? (int) asNumber : -1;
        if (scale < 0 || scale == chosen)
            continue;
        if (std::any_of (list.begin(), list.end(), [scale] (const LinkInstance& e) { return e.scale == scale; }))
            continue;
        list.push_back ({ object->getProperty ("name").toString(), scale });
    }
    return list;
}

void VelmoraVocalProcessor::writeLinkInstance()
{
    if (standalone)
        return;
    const auto file = linkInstanceFile (*this);
    if (file == juce::File())
        return;

    const auto lead = retuner->analysis();
    const int scale = advertisedScale (*this, lead.get());
    if (scale < 0)
    {
        linkfiles::deleteRegularFile (file);
        return;
    }

    // A failed write is not reported: the next one comes 2 s later.
    if (! linkfiles::makePrivateFolder (file.getParentDirectory().getParentDirectory())
        || ! linkfiles::makePrivateFolder (file.getParentDirectory()))
        return;
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("name", trackName.isNotEmpty() ? trackName : (lead != nullptr ? lead->name : juce::String()));
    object->setProperty ("scale", scale);
    const auto text = juce::JSON::toString (juce::var (object.release()));
    safewrite::writeBytes (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void VelmoraVocalProcessor::pollLink()
{
    if (standalone || isBoundToARA() || araComposed.load())
        return;
    const auto folder = linkFolder();
    if (folder == juce::File())
        return; // no data folder: the link stays off

    // Only the user's own private folder is read or written: another user's
    // clip list must never be laid and heard here.
    if (! linkfiles::makePrivateFolder (folder))
    {
        writeAraLog (*this, "Velmora Link: off; " + folder.getFullPathName()
                                + " is not a private folder of this user (remove it to let the link make its own)");
        return;
    }

    if (linkId.load() == 0)
    {
        const int candidate = linkIdOfParameter (linkParameter->get());
        const bool redraw = candidate < 1 || Instances::get().isLinkIdTaken (candidate, this);
        linkId = redraw ? juce::Random::getSystemRandom().nextInt (juce::Range<int> (1, 99999)) : candidate;
    }

    const int id = linkId.load();
    if (linkIdOfParameter (linkParameter->get()) != id)
    {
        linkParameter->setValueNotifyingHost ((float) id / linkIdScale);
        linkFileTime = 0; // the device's clip list is read anew
        writeAraLog (*this, "Velmora Link: this instance is " + juce::String (id) + " ("
                                + folder.getChildFile (juce::String (id) + ".json").getFullPathName() + ")");
    }

    pollLinkClips (folder);
}

void VelmoraVocalProcessor::removeLinkInstance()
{
    linkfiles::deleteRegularFile (linkInstanceFile (*this));
}
