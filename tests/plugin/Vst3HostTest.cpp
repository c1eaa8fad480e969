/*
 * Drives two VST3 bundles, a sample plug-in and the one built here, through JUCE's headless host.
 * Tests scan a bundle for descriptions, and those that need a live plug-in create it from the
 * first one found. The factory checks bypass JUCE by way of readVst3FactoryRecords, which takes
 * the path of the shared object inside the bundle, while scanning takes the bundle itself.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors_headless/juce_audio_processors_headless.h>

#include "Vst3FactoryRecords.h"

namespace
{
juce::File ourModule() { return juce::File (VELMORA_VST3_MODULE); }

// "…/Velmora Vocal.vst3/Contents/x86_64-linux/Velmora Vocal.so" -> the bundle.
juce::File ourBundle() { return ourModule().getParentDirectory().getParentDirectory().getParentDirectory(); }

juce::File sampleBundle() { return juce::File (VELMORA_SAMPLE_VST3_DIR).getChildFile ("again.vst3"); }

// A bundle that yields no plug-in gives an empty array, so callers check the count before they
// take found[0]. The array owns the descriptions and must outlive references to them.
juce::OwnedArray<juce::PluginDescription> scan (const juce::File& bundle)
{
    juce::VST3PluginFormatHeadless format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    return found;
}

using Set = juce::AudioChannelSet;

bool layoutAccepted (juce::AudioPluginInstance& plugin, const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return plugin.checkBusesLayoutSupported (layout);
}

// Instantiates the plug-in twice and runs noise through it at each rate and
// block size; every output sample must be finite.
void instantiateAndProcess (const juce::PluginDescription& description)
{
    // The ASSERT macros below return from this function only: the failure is recorded, but the
    // calling test goes on with its next statement.
    juce::VST3PluginFormatHeadless format;
    // One generator with a fixed seed serves both rounds: each run of the test gets the same
    // noise, while the second instance gets a later stretch of it than the first.
    juce::Random random (42);

    for (int round = 0; round < 2; ++round)
    {
        juce::String error;
        // The instance lives for one round, so the second is created after the first has been
        // destroyed, which also tests loading after a teardown.
        auto plugin = format.createInstanceFromDescription (description, 44100.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;

        for (double rate : { 44100.0, 48000.0 })
            for (int blockSize : { 64, 512 })
            {
                plugin->setRateAndBufferSizeDetails (rate, blockSize);
                // The same instance is prepared four times, at two rates with two block sizes
                // each, and released after each, so state left over from one setting would meet
                // the next.
                plugin->prepareToPlay (rate, blockSize);

                // processBlock works in place, so the buffer needs room for the larger of the two
                // channel counts.
                const int channels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
                juce::AudioBuffer<float> buffer (channels, blockSize);
                juce::MidiBuffer midi;
                for (int block = 0; block < 8; ++block)
                {
                    // nextFloat lies in [0, 1), so the samples lie in [-1, 1): 0.25 becomes -0.5.
                    // The buffer is refilled for each block because the previous call left its
                    // output there.
                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < blockSize; ++i)
                            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

                    plugin->processBlock (buffer, midi);

                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < blockSize; ++i)
                            ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)))
                                << "rate " << rate << " block " << blockSize << " channel " << c;
                }
                plugin->releaseResources();
            }
    }
}
} // namespace

// The positive control: a host fault shows up here first, not as a fault of ours.
TEST (Vst3Host, HostsDebiansSamplePlugin)
{
    ASSERT_TRUE (sampleBundle().isDirectory()) << "missing " << sampleBundle().getFullPathName();
    auto found = scan (sampleBundle());
    ASSERT_FALSE (found.isEmpty());
    EXPECT_EQ (found[0]->pluginFormatName, "VST3");
    instantiateAndProcess (*found[0]);

    auto records = readVst3FactoryRecords (sampleBundle().getChildFile ("Contents/x86_64-linux/again.so").getFullPathName().toStdString());
    ASSERT_TRUE (records.error.empty()) << records.error;
    EXPECT_FALSE (records.classes.empty());
}

TEST (Vst3Host, ScanListsOnePluginWithItsIdentity)
{
    ASSERT_TRUE (ourBundle().isDirectory()) << ourBundle().getFullPathName();
    auto found = scan (ourBundle());
    ASSERT_EQ (found.size(), 1);

    const auto& d = *found[0];
    EXPECT_EQ (d.name, "Velmora Vocal");
    EXPECT_EQ (d.manufacturerName, "Velmora");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.category, "Fx|Analyzer");
    EXPECT_FALSE (d.isInstrument);
}

TEST (Vst3Host, FactoryReportsTheClassRecords)
{
    const auto records = readVst3FactoryRecords (ourModule().getFullPathName().toStdString());
    ASSERT_TRUE (records.error.empty()) << records.error;

    EXPECT_TRUE (records.hasModuleEntry);
    EXPECT_TRUE (records.hasModuleExit);
    EXPECT_EQ (records.vendor, "Velmora");
    EXPECT_EQ (records.url, VELMORA_COMPANY_WEBSITE);
    EXPECT_EQ (records.email, VELMORA_COMPANY_EMAIL);
    EXPECT_EQ (records.flags, 16);

    // The ARA main factory class needs the ARA SDK, which this build lacks.
    ASSERT_EQ (records.classes.size(), 2u);
    // Classes are recorded in the factory's index order, so these two lines pin that order as
    // well.
    EXPECT_EQ (records.classes[0].category, "Audio Module Class");
    EXPECT_EQ (records.classes[1].category, "Component Controller Class");

    for (const auto& c : records.classes)
    {
        EXPECT_EQ (c.name, "Velmora Vocal");
        EXPECT_EQ (c.cardinality, 0x7fffffff);
        EXPECT_EQ (c.subCategories, "Fx|Analyzer");
        EXPECT_EQ (c.vendor, "Velmora");
        EXPECT_EQ (c.version, "1.0.0");
        EXPECT_EQ (c.sdkVersion, "VST 3.8.0");
        EXPECT_EQ (c.classFlags, 0u);
        EXPECT_EQ (c.name16, u"Velmora Vocal");
        EXPECT_EQ (c.vendor16, u"Velmora");
        EXPECT_EQ (c.version16, u"1.0.0");
    }
    // A host creates the component and its controller by their IDs, so the two must not share one.
    EXPECT_NE (records.classes[0].cid, records.classes[1].cid);

    // The class IDs derive from the two four-character codes alone, so a
    // second read (as a later build would give) matches.
    const auto again = readVst3FactoryRecords (ourModule().getFullPathName().toStdString());
    ASSERT_EQ (again.classes.size(), 2u);
    EXPECT_EQ (again.classes[0].cid, records.classes[0].cid);
}

TEST (Vst3Host, AcceptsMatchingMonoAndStereoOnly)
{
    auto found = scan (ourBundle());
    ASSERT_EQ (found.size(), 1);

    juce::VST3PluginFormatHeadless format;
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 44100.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    // Our pairing parameter, and the wrapper's own bypass.
    juce::StringArray names;
    for (auto* parameter : plugin->getParameters())
        names.add (parameter->getName (100));
    // The arrays are compared element by element, so the order and the number of parameters are
    // fixed too.
    EXPECT_EQ (names, (juce::StringArray { "Velmora Link (pairing, set by itself)", "Bypass" }));

    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (layoutAccepted (*plugin, Set::stereo(), Set::stereo()));
    EXPECT_TRUE (layoutAccepted (*plugin, Set::mono(), Set::mono()));
    EXPECT_FALSE (layoutAccepted (*plugin, Set::stereo(), Set::mono()));
    EXPECT_FALSE (layoutAccepted (*plugin, Set::mono(), Set::stereo()));
    // Equal input and output layouts are not enough by themselves: 5.1 to 5.1 is refused.
    EXPECT_FALSE (layoutAccepted (*plugin, Set::create5point1(), Set::create5point1()));
}

TEST (Vst3Host, InstantiatesAndProcessesNoise)
{
    auto found = scan (ourBundle());
    ASSERT_EQ (found.size(), 1);
    instantiateAndProcess (*found[0]);
}
