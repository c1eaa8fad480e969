/*
 * Pins what a host can read from a newly built processor, from its name and one parameter to the
 * channel layouts it agrees to; no audio is prepared or played first, so these answers must hold
 * straight after construction.
 */
#include <gtest/gtest.h>

#include "processor/VelmoraVocalProcessor.h"

using Set = juce::AudioChannelSet;

TEST (ProcessorIdentity, NameProgramsAndPairingParameter)
{
    VelmoraVocalProcessor p;
    EXPECT_EQ (p.getName(), "Velmora Vocal");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);

    ASSERT_EQ (p.getParameters().size(), 1);
    // The cast gives null for another parameter type, so the assertion after it must stop the test
    // before link is used.
    auto* link = dynamic_cast<juce::AudioParameterFloat*> (p.getParameters()[0]);
    ASSERT_NE (link, nullptr);
    EXPECT_EQ (link->getParameterID(), "oskellink");
    EXPECT_EQ (link->getName (100), "Velmora Link (pairing, set by itself)");
    EXPECT_EQ (link->get(), 0.0f);
    EXPECT_EQ (link->range.start, 0.0f);
    EXPECT_EQ (link->range.end, 1.0f);
    EXPECT_TRUE (link->isAutomatable());
    EXPECT_EQ (p.linkParameter, link);

    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorIdentity, AcceptsOnlyMatchingMonoOrStereo)
{
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Equal input and output are not enough: 5.1 to 5.1 matches and is still refused.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    VelmoraVocalProcessor p;
    for (const auto& c : cases)
    {
        // The query is const, so one processor can answer for the whole table.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
