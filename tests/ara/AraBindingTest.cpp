/*
 * Checks what a processor makes of its ARA binding: the fake host binds it to a document in some
 * roles, and updateAra, called here in place of a timer, then takes up the change. The results are
 * read from the log file, from the araInstances registry that the processors share, and from the
 * requests that reach the fake host. Binding alone writes the line with the roles, while
 * registration and the region lines need an updateAra after it.
 */
#include <gtest/gtest.h>

#include "daw/AraFakeHost.h"
#include "daw/AraInstances.h"
#include "processor/ProcessorLog.h"
#include "processor/VelmoraVocalProcessor.h"

using namespace fakehost;

namespace
{
// A constant signal, as only the length counts here: 4 seconds at the default rate are 192000
// samples. The rate has to match the one given to addSource.
std::vector<float> tone (double seconds, double rate = 48000.0)
{
    return std::vector<float> ((size_t) (seconds * rate), 0.25f);
}
} // namespace

// The names come in a fixed order: playback, editor-renderer, editor-view. With no role the line
// ends at its colon.
TEST (AraBinding, TheBoundLineNamesTheRolesInTheirOrder)
{
    struct Case
    {
        unsigned roles;
        const char* line;
    };
    const Case cases[] = {
        { ara::playbackRendererRole, "ARA: an instance bound, roles: playback" },
        { ara::editorViewRole | ara::editorRendererRole, "ARA: an instance bound, roles: editor-renderer editor-view" },
        { ara::playbackRendererRole | ara::editorRendererRole | ara::editorViewRole,
          "ARA: an instance bound, roles: playback editor-renderer editor-view" },
        { 0, "ARA: an instance bound, roles:" },
    };
    FakeDaw daw;
    for (const auto& c : cases)
    {
        // Emptied for each case, so the one line expected below is the one this bind wrote.
        araLogFile().deleteFile();
        VelmoraVocalProcessor p;
        daw.bind (p, c.roles);
        const auto lines = logLinesWith ("ARA: an instance bound");
        ASSERT_EQ (lines.size(), 1) << c.line;
        // Skips the nine characters that stand before the message in each log line.
        EXPECT_EQ (lines[0].substring (9), c.line);
    }
}

TEST (AraBinding, EachStateOfTheBindingIsLoggedOncePerChange)
{
    araLogFile().deleteFile();
    FakeDaw daw;
    VelmoraVocalProcessor unbound, noRole, renderer;
    daw.bind (noRole, 0);
    daw.bind (renderer, ara::playbackRendererRole);
    auto* source = daw.addSource ("vocal", { tone (4.0) }, 48000.0);
    auto* sequence = daw.addSequence();

    // Three rounds for each instance: a binding that has not changed must add no line in the
    // second and third.
    const auto tickAll = [&]
    {
        for (int i = 0; i < 3; ++i)
            for (auto* p : { &unbound, &noRole, &renderer })
                p->updateAra();
    };
    tickAll();
    // Starts at 1.0 s, lasts 2.0 s and reads from 0.5 s into the source, which the log shows as
    // 1.00..3.00 s from 0.50.
    daw.giveRegion (renderer, daw.addRegion (sequence, source, 1.0, 2.0, 0.5));
    tickAll();

    // The host description depends on the program that runs the tests, so it is asked for rather
    // than written out. No plug-in wrapper created the processor, hence Undefined.
    EXPECT_EQ (logLinesOf (unbound), juce::StringArray ("not bound to ARA (" + juce::String (juce::PluginHostType().getHostDescription()) + ", Undefined)"));
    EXPECT_EQ (logLinesOf (noRole), juce::StringArray ("bound, but in no role"));
    EXPECT_EQ (logLinesOf (renderer), juce::StringArray ("playback renderer: 0 region(s)", "playback renderer: 1 region(s) [1.00..3.00 s from 0.50]"));
    EXPECT_FALSE (renderer.rendererWithoutRegions.load());

    // Another line in between: the unchanged binding is said again once.
    writeAraLog (renderer, "something else");
    tickAll();
    // Two in all: the line from before and one repeat, though three more ticks ran.
    EXPECT_EQ (logLinesOf (renderer, "playback renderer: 1 region(s)").size(), 2);
}

// The registry lists instances per document in the order in which they were registered. A new
// binding shows there only after the instance's next updateAra.
TEST (AraBinding, InstancesAreRegisteredPerDocumentAndMoveWithTheirBinding)
{
    FakeDaw first, second;
    auto* a = &first.controller();
    auto* b = &second.controller();
    {
        VelmoraVocalProcessor p1, p2, p3;
        first.bind (p1, ara::playbackRendererRole);
        first.bind (p2, ara::editorViewRole);
        second.bind (p3, ara::editorRendererRole);
        for (auto* p : { &p1, &p2, &p3 })
            p->updateAra();
        EXPECT_EQ (araInstances()[a], (std::vector<VelmoraVocalProcessor*> { &p1, &p2 }));
        EXPECT_EQ (araInstances()[b], (std::vector<VelmoraVocalProcessor*> { &p3 }));
        EXPECT_EQ (p1.araDocument, a);
        // Only a renderer can lack regions: p2 has none either, but as a mere view it does not
        // raise the flag.
        EXPECT_TRUE (p1.rendererWithoutRegions.load());
        EXPECT_FALSE (p2.rendererWithoutRegions.load());

        second.bind (p1, ara::playbackRendererRole); // the host moves it
        p1.updateAra();
        EXPECT_EQ (araInstances()[a], (std::vector<VelmoraVocalProcessor*> { &p2 }));
        // A moved instance joins at the end of its new document's list, behind p3.
        EXPECT_EQ (araInstances()[b], (std::vector<VelmoraVocalProcessor*> { &p3, &p1 }));

        second.bind (p2, ara::editorViewRole);
        p2.updateAra();
        EXPECT_EQ (araInstances().count (a), 0u); // the last one left: the entry went
    }
    // All three instances were in this document by now, and the end of the block destroyed them.
    // The documents are declared outside it and outlive them.
    EXPECT_EQ (araInstances().count (b), 0u); // the destructors left too
}

// Either kind of request needs a renderer role. The view's transport request returns false and
// leaves no trace at the host, and its change is not counted, so one document change remains from
// two calls.
TEST (AraBinding, TransportRequestsAndChangesReachTheHostThroughARendererOnly)
{
    FakeDaw daw;
    VelmoraVocalProcessor editorRenderer, viewOnly;
    daw.bind (editorRenderer, ara::editorRendererRole);
    daw.bind (viewOnly, ara::editorViewRole);

    EXPECT_TRUE (editorRenderer.requestDawTransport (1, 0.0));
    // With a first argument of 0 the position is used, here 3.25 s; with 1 the host is told to
    // play.
    EXPECT_TRUE (editorRenderer.requestDawTransport (0, 3.25));
    EXPECT_FALSE (viewOnly.requestDawTransport (2, 0.0));
    EXPECT_EQ (daw.playbackRequests, (std::vector<std::string> { "play", "go 3.250000" }));

    editorRenderer.markChanged();
    viewOnly.markChanged();
    EXPECT_EQ (daw.documentChanges, 1);
}
