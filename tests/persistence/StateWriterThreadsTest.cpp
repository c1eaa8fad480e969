/*
 * Saves from a second thread while the main thread keeps changing notes, voices and tempo, and
 * counts the blobs that isCompleteBlob cannot walk to the end. A save that mixed two states, say a
 * count of one with the entries of another, would be counted.
 */
#include <gtest/gtest.h>

#include "BlobWalk.h"
#include "processor/VelmoraVocalProcessor.h"

#include <thread>

namespace
{
std::shared_ptr<AnalysisResult> takeWith (int notes)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->duration = 4.0;
    for (int i = 0; i < notes; ++i)
    {
        Note n;
        n.start = 0.5 * i;
        n.duration = 0.4;
        n.midiNote = 60 + i;
        n.pitch = 60.0 + i;
        r->notes.push_back (n);
    }
    return r;
}

EditMap centsOn (int notes, double c)
{
    EditMap edits;
    for (int i = 0; i < notes; ++i)
        edits[i].cents = c + i;
    return edits;
}
} // namespace

TEST (StateWriterThreads, AHostThreadSavesWhileTheMessageThreadEditsNotesVoicesAndTempo)
{
    VelmoraVocalProcessor p;
    auto r = takeWith (3);
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = r;
    }
    // 4000 samples at 1000 Hz are the four seconds of the take.
    p.retuner->setAnalysis (r, std::make_shared<std::vector<float>> (4000, 0.1f), 1000.0, {});

    std::atomic<bool> done { false };
    std::atomic<int> saves { 0 }, incomplete { 0 };
    std::thread host ([&]
    {
        while (! done.load())
        {
            juce::MemoryBlock blob;
            p.getStateInformation (blob);
            if (! isCompleteBlob (blob))
                ++incomplete;
            ++saves;
        }
    });

    // Runs at least 150 changes, and longer if the host thread has not yet managed 20 saves.
    for (int i = 0; i < 150 || saves.load() < 20; ++i)
    {
        // One to four notes in turn, so the sizes of notes and edits differ between saves.
        const int notes = 1 + i % 4;
        p.retuner->post (centsOn (notes, i));
        p.publishNotes (takeWith (notes), nullptr, centsOn (notes, -i));
        {
            // The harmony panel's change.
            const std::lock_guard<std::mutex> lock (p.stateLock);
            p.harmonies.assign ((size_t) (i % 3), HarmonyVoice {});
            for (auto& v : p.harmonies)
                v.ranges.push_back ({ 0.1 * i, 0.1 * i + 1.0 });
            ++p.editGeneration;
        }
        p.tempoMap.restore ({ { 0.0, 0.0, 100.0 + i, 0.0, 4, 4 }, { 5.0, 10.0, 80.0, 8.0, 3, 4 } });
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1); // the adoption of the published notes
    }
    done = true;
    host.join();

    EXPECT_GE (saves.load(), 20);
    EXPECT_EQ (incomplete.load(), 0);
}
