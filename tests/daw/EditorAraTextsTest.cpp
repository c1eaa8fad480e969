// The empty roll of an instance bound to ARA: waiting for the clip, then
// reading it.

#include "AraFakeHost.h"

#include "editor/VelmoraVocalEditor.h"
#include "processor/VelmoraVocalProcessor.h"

#include <gtest/gtest.h>

using fakehost::FakeDaw;

// Host and read state are set by hand on the editor and the processor, so no DAW and no actual
// read are needed; the texts are worked out anew at each call.
TEST (EditorAraTexts, TheEmptyRollFollowsTheAraStateAndTheHost)
{
    FakeDaw daw;
    VelmoraVocalProcessor p;
    daw.bind (p, ara::playbackRendererRole);
    ASSERT_TRUE (p.isBoundToARA());
    VelmoraVocalEditor e (p);

    using K = DawHost::Kind;
    const std::pair<DawHost, juce::String> waiting[] = {
        { { K::reaper, "" }, "in REAPER only on the item's take FX: select the item, Shift+E, add it there (not on the track)" },
        { { K::cubaseOrNuendo, "" }, "select the vocal event, then Audio > Extensions > Velmora Vocal" },
        { { K::abletonLive, "" }, "the audio region on this track" },
    };
    for (const auto& [host, body] : waiting)
    {
        // Only the body depends on the host; the title is the same for the three.
        e.host = host;
        EXPECT_EQ (e.emptyRollTexts(),
                   std::make_pair (juce::String ("Connected through ARA: waiting for the DAW to hand over the clip"), body));
    }

    // Reading (state 2) and composed (state 3) read alike, with no body.
    const auto reading = std::make_pair (juce::String ("Reading the clip the DAW handed over (ARA)"), juce::String());
    // The host is still the last one of the loop, yet the body is now empty: reading outranks the
    // host's hint. Each flag is set alone, so either one suffices for this text.
    p.araReading = true;
    EXPECT_EQ (e.emptyRollTexts(), reading);
    p.araReading = false;
    p.araComposed = true;
    EXPECT_EQ (e.emptyRollTexts(), reading);
    p.araComposed = false;
}
