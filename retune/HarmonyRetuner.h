#pragma once

#include "retune/CacheKey.h"
#include "retune/Retuner.h"

#include <atomic>
#include <memory>
#include <vector>

/*  The renderer of one harmony voice: its own Retuner, which re-sings the
    lead's take with the voice's derived edits, plus what the processor's
    rebuild remembers about the voice between ticks. The Retuner is a member,
    not a base: its thread starts in its constructor and must not see a
    derived object still being built.

    Threads: the identity, stamps, edits and wander bookkeeping are the
    message thread's (the rebuild); the mix values are atomics the rebuild
    writes and the mix builder reads (message thread, or the render thread
    of an offline render); `wander` is replaced only under the processor's
    harmony lock, under which the mix builder reads it. */
class HarmonyRetuner
{
public:
    /** A renderer that shares the lead's f0-scale cache, so the lead and
        its voices reuse one another's analyses of the same audio. Message thread. */
    explicit HarmonyRetuner (const Retuner& lead) { retuner.setScaleCache (lead.getScaleCache()); }

    /** True when the voice was last set up with exactly these objects (the
        same owners; never a new object at a freed one's address). */
    bool isSetUpWith (const std::shared_ptr<AnalysisResult>& analysis, const std::shared_ptr<std::vector<float>>& audio) const noexcept
    {
        return analysis != nullptr && audio != nullptr && sameOwner (setupAnalysis, analysis) && sameOwner (setupAudio, audio);
    }

    /** True when the voice was last given exactly this audio. */
    bool isSetUpWithAudio (const std::shared_ptr<std::vector<float>>& audio) const noexcept
    {
        return audio != nullptr && sameOwner (setupAudio, audio);
    }

    void forgetSetup() noexcept
    {
        setupAnalysis.reset();
        setupAudio.reset();
    }

    Retuner retuner;

    std::weak_ptr<const AnalysisResult> setupAnalysis;     // the analysis last given, identity only
    std::weak_ptr<const std::vector<float>> setupAudio;    // the audio last given, identity only
    juce::uint64 generationStamp = 0;                      // the processor's harmony generation at the last derivation
    juce::uint64 leadEditStamp = 0;                        // the lead's edit generation then
    int32_t keyStamp = -2;                                 // the key code then; -2 never derived
    EditMap voiceEdits;                                    // the edits as last derived

    std::atomic<float> gain { 0.0f };                      // solo applied
    std::atomic<float> gainIgnoringSolo { 0.0f };
    std::atomic<float> delayMs { 0.0f };
    std::atomic<float> pan { 0.0f };
    std::atomic<float> wanderMs { 0.0f };                  // a double's timing wander, ms

    std::shared_ptr<const std::vector<float>> wander;      // samples per 10 ms frame; harmony lock
    double wanderKey = -1.0;                               // wanderMs x rate the curve was made for
    int64_t wanderFrames = 0;                              // frames it was made for
    JUCE_DECLARE_NON_COPYABLE (HarmonyRetuner)
};
