// The bridge from the retune engine to the audio thread: the harmony
// voices' renderers kept in step with the lead, and the immutable snapshots
// (the lead's render with its edited notes, the harmony mix) the audio
// thread plays.
//
// Threads: everything here runs on the message thread (the timer), except
// publishEditedNotes and buildHarmonyMix, which an offline render also runs
// on the host's render thread. The harmony lock (rebuildMutex) serialises
// those two with each other, with the growth of the renderer list and with
// the replacement of wander curves; it is always taken before snapshotLock.

#include "core/SnapshotLock.h"
#include "processor/VelmoraVocalProcessor.h"
#include "retune/CacheKey.h"
#include "retune/HarmonyRetuner.h"
#include "retune/NoteTimes.h"
#include "words/NoisePhones.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr size_t kMixedVoices = 4;              // voices rendered and mixed
constexpr double kFrameSeconds = 0.01;
constexpr double kLongestConsonant = 0.080000001; // 8 frames, with room for rounding
constexpr double kMergeGap = 0.06;              // spans closer than this play as one

using SpanSeconds = std::pair<double, double>;

bool isBreath (const HarmonyFrames& frames, int64_t j) noexcept
{
    return j >= 0 && j < (int64_t) frames.breath.size() && frames.breath[(size_t) j] != 0;
}

bool isUnvoicedConsonant (const HarmonyFrames& frames, int64_t j) noexcept
{
    return j >= 0 && j < (int64_t) frames.pitchHz.size() && frames.pitchHz[(size_t) j] <= 0.0 && ! isBreath (frames, j);
}

/** Where a voice sounds: every edited note with its extensions, widened over
    the unvoiced consonants next to it (at most 80 ms, never into a breath or
    a neighbour), plus the sibilants of edited notes; merged where less than
    60 ms apart. Seconds of the edited timeline. */
std::vector<SpanSeconds> voiceSpans (const AnalysisResult& analysis, const Retuned& render)
{
    const auto frames = harmonyFrames (analysis, &render.segments);
    std::vector<double> prevEnds, nextStarts;
    noteNeighbours (analysis, prevEnds, nextStarts);

    std::vector<SpanSeconds> spans;
    for (const auto& [k, edit] : render.edits)
    {
        if (k < 0 || (size_t) k >= analysis.notes.size())
            continue;
        const auto& note = analysis.notes[(size_t) k];
        double s = note.start - edit.extendBefore;
        double t = note.start + note.duration + edit.extendAfter;

        if (! frames.pitchHz.empty())
        {
            const double backFrom = std::floor (s / kFrameSeconds + 1e-9) - 1.0;
            if (std::abs (backFrom) < 9.0e15)
            {
                double a = 0.0;
                for (auto j = (int64_t) backFrom; isUnvoicedConsonant (frames, j) && kFrameSeconds * (double) j >= prevEnds[(size_t) k]; --j)
                {
                    s = kFrameSeconds * (double) j;
                    a += kFrameSeconds;
                    if (a + kFrameSeconds > kLongestConsonant)
                        break;
                }
            }

            const double forwardFrom = std::ceil (t / kFrameSeconds - 1e-9);
            if (std::abs (forwardFrom) < 9.0e15)
            {
                double b = 0.0;
                for (auto j = (int64_t) forwardFrom; isUnvoicedConsonant (frames, j);)
                {
                    ++j;
                    if (kFrameSeconds * (double) j > nextStarts[(size_t) k])
                        break;
                    t = kFrameSeconds * (double) j;
                    b += kFrameSeconds;
                    if (b + kFrameSeconds > kLongestConsonant)
                        break;
                }
            }
        }
        spans.emplace_back (s, t);
    }

    for (const auto& segment : render.segments)
        if (segment.kind == 1 && segment.note >= 0 && render.edits.count (segment.note) != 0)
            spans.emplace_back (kFrameSeconds * (double) segment.firstFrame, kFrameSeconds * (double) segment.endFrame);

    std::sort (spans.begin(), spans.end(), [] (const SpanSeconds& x, const SpanSeconds& y) { return x.first < y.first; });
    std::vector<SpanSeconds> merged;
    for (const auto& span : spans)
    {
        if (! merged.empty() && span.first < merged.back().second + kMergeGap)
            merged.back().second = std::max (merged.back().second, span.second);
        else
            merged.push_back (span);
    }
    return merged;
}

bool sameSound (const MixVoice& a, const MixVoice& b) noexcept
{
    return a.result == b.result && juce::exactlyEqual (a.gain, b.gain) && juce::exactlyEqual (a.gainIgnoringSolo, b.gainIgnoringSolo)
           && a.delay == b.delay && juce::exactlyEqual (a.panLeft, b.panLeft) && juce::exactlyEqual (a.panRight, b.panRight)
           && a.wander == b.wander;
}
} // namespace

std::shared_ptr<voice::retune::NoisePhones> VelmoraVocalProcessor::emptyNoisePhones()
{
    return std::make_shared<voice::retune::NoisePhones>();
}

int VelmoraVocalProcessor::activeHarmonyRenderers (std::array<HarmonyRetuner*, 4>& out) const noexcept
{
    const auto count = (size_t) std::clamp (harmonyCount.load(), 0, (int) kMixedVoices);
    size_t n = 0;
    while (n < count && (out[n] = harmonySlots[n].load()) != nullptr)
        ++n;
    return (int) n;
}

void VelmoraVocalProcessor::rebuildHarmonies()
{
    // 1. The lead's take; no harmony without one. The voices are copied
    // under stateLock: a state read on the host's thread may replace them.
    const auto lead = retuner->analysis();
    const auto audio = retuner->audio();
    const double rate = retuner->getSampleRate();
    std::vector<HarmonyVoice> voices;
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        if (! harmonies.empty())
            voices = harmonies;
    }
    const int n = lead != nullptr && audio != nullptr && ! audio->empty() ? (int) std::min (voices.size(), kMixedVoices) : 0;

    // 2. Renderers beyond the voices go idle; they keep their last result,
    // which is no longer mixed.
    if (n != harmonyCount.load())
    {
        for (size_t i = (size_t) n; i < harmonyRetuners.size(); ++i)
        {
            auto& idle = *harmonyRetuners[i];
            if (! idle.voiceEdits.empty())
                ++harmonyEditsVersion;
            idle.voiceEdits.clear();
            idle.forgetSetup();
        }
        ++harmonyEditsVersion;
    }

    // 3. The list grows in place (room for four at the first growth), so
    // an offline render reading its slots never sees it move.
    if (harmonyRetuners.size() < (size_t) n)
    {
        const std::lock_guard<std::mutex> lock (rebuildMutex);
        harmonyRetuners.reserve (kMixedVoices);
        while (harmonyRetuners.size() < (size_t) n)
        {
            auto voice = std::make_unique<HarmonyRetuner> (*retuner);
            harmonySlots[harmonyRetuners.size()].store (voice.get());
            harmonyRetuners.push_back (std::move (voice));
        }
    }

    // 4.
    harmonyCount = n;
    if (n > 0)
    {
        // 5.
        const int key = currentKey();
        bool solo = false;
        for (int i = 0; i < n; ++i)
            solo = solo || voices[(size_t) i].solo;
        anySolo = solo;

        const auto phones = analysis.phones();
        for (int i = 0; i < n; ++i)
        {
            auto& voice = *harmonyRetuners[(size_t) i];
            const auto& settings = voices[(size_t) i];

            // 6.1-6.4 Set up and derive only when something it depends on changed.
            const bool setUp = voice.isSetUpWith (lead, audio);
            if (! setUp || voice.generationStamp != editGeneration || voice.leadEditStamp != retuner->getEditGeneration()
                || voice.keyStamp != key)
            {
                if (! setUp)
                {
                    const auto held = voice.retuner.analysis();
                    if (held != nullptr && held->id == lead->id && voice.isSetUpWithAudio (audio))
                        voice.retuner.setAnalysisAndEdits (lead, {});
                    else
                        voice.retuner.setAnalysis (lead, audio, rate, {});
                    voice.setupAnalysis = lead;
                    voice.setupAudio = audio;
                }

                auto derived = harmonyEdits (*lead, retuner->currentEdits(), settings, key, i);
                const bool changed = ! setUp || derived != voice.voiceEdits;
                voice.voiceEdits = std::move (derived);
                if (changed)
                    voice.retuner.post (voice.voiceEdits);

                voice.generationStamp = editGeneration;
                voice.leadEditStamp = retuner->getEditGeneration();
                voice.keyStamp = key;
                ++harmonyEditsVersion;
            }

            // 6.5-6.6 Every tick: where the lead plays, and the lead's noise phones.
            voice.retuner.setPlayhead (playhead.load() - lead->startTime);
            voice.retuner.hostPlaying = hostPlaying.load();
            if (phones.noise != nullptr && phones.resultId == lead->id)
                voice.retuner.setNoisePhones (phones.noise);

            // 6.7-6.9 The mix values and a double's wander curve.
            const auto values = voiceMixValues (settings, i, solo);
            voice.gain = values.gain;
            voice.gainIgnoringSolo = values.gainIgnoringSolo;
            voice.pan = values.pan;
            voice.wanderMs = (float) values.wanderMs;
            const double wanderMs = voice.wanderMs.load();
            if (wanderMs > 0.0 && rate > 0.0)
            {
                const auto samplesPerFrame = (int64_t) std::max (rate / 100.0, 1.0);
                const int64_t frames = (int64_t) audio->size() / samplesPerFrame + 2;
                const double wanderKey = wanderMs * rate;
                if (voice.wander == nullptr || ! juce::exactlyEqual (voice.wanderKey, wanderKey) || voice.wanderFrames != frames)
                {
                    std::shared_ptr<const std::vector<float>> curve = wanderCurve (frames, i + 1, (float) (wanderMs / 1000.0 * rate));
                    const std::lock_guard<std::mutex> lock (rebuildMutex);
                    std::swap (voice.wander, curve);
                    voice.wanderKey = wanderKey;
                    voice.wanderFrames = frames;
                }
            }
            voice.delayMs = (float) values.delayMs;
        }
    }

    // 7.
    buildHarmonyMix();
}

void VelmoraVocalProcessor::buildHarmonyMix()
{
    if (playingOther)
        return;
    const std::lock_guard<std::mutex> harmonyLock (rebuildMutex);

    std::shared_ptr<AnalysisResult> inPlay;
    std::shared_ptr<const HarmonyMix> installed;
    {
        SnapshotWriteLock lock (snapshotLock);
        inPlay = resultInPlay;
        installed = harmonyMix;
    }

    std::array<HarmonyRetuner*, 4> renderers {};
    const auto n = (size_t) activeHarmonyRenderers (renderers);
    if (n == 0 && installed == nullptr)
        return;

    auto mix = std::make_shared<HarmonyMix>();
    mix->anySolo = n >= 1 && anySolo.load();
    bool same = installed != nullptr && installed->voices.size() == n && installed->anySolo == mix->anySolo;

    mix->voices.reserve (n);
    for (size_t i = 0; i < n; ++i)
    {
        const auto& renderer = *renderers[i];
        const auto result = renderer.retuner.newestResult();
        const bool usable = result != nullptr && inPlay != nullptr && result->isMadeFrom (inPlay)
                            && result->stretched != nullptr && result->sampleRate > 0.0;

        MixVoice voice;
        if (usable)
        {
            const double sr = result->sampleRate;
            voice.result = result;
            voice.gain = renderer.gain.load();
            voice.gainIgnoringSolo = renderer.gainIgnoringSolo.load();
            std::tie (voice.panLeft, voice.panRight) = panGains (renderer.pan.load());
            voice.delay = (int64_t) std::nearbyint (renderer.delayMs.load() / 1000.0 * sr);
            voice.fade = std::max<int64_t> (1, (int64_t) std::nearbyint (0.015 * sr));
            if (renderer.wanderMs.load() > 0.0f && renderer.wander != nullptr)
            {
                voice.wander = renderer.wander;
                voice.samplesPerFrame = sr / 100.0;
            }
        }
        else if (same)
        {
            voice = installed->voices[i]; // the previous render plays on
        }

        same = same && sameSound (voice, installed->voices[i]);
        mix->voices.push_back (std::move (voice));
    }

    // Nothing audible changed: the installed mix and its spans stay.
    if (same)
        return;

    if (inPlay != nullptr)
    {
        for (auto& voice : mix->voices)
        {
            if (voice.result == nullptr)
                continue;
            const double sr = voice.result->sampleRate;
            voice.spans.clear();
            for (const auto& [s, t] : voiceSpans (*inPlay, *voice.result))
                voice.spans.push_back ({ (int64_t) std::nearbyint (sr * s), (int64_t) std::nearbyint (sr * t) });
        }
    }

    std::shared_ptr<const HarmonyMix> replaced = n >= 1 ? std::shared_ptr<const HarmonyMix> (std::move (mix)) : nullptr;
    {
        SnapshotWriteLock lock (snapshotLock);
        std::swap (harmonyMix, replaced);
        harmonyCursors.fill (0);
    }
}

std::shared_ptr<EditedNotes> editedNotesOf (const AnalysisResult& analysis, const Retuned& render)
{
    auto edited = std::make_shared<EditedNotes>();
    edited->notes = analysis.notes;
    for (const auto& [index, edit] : render.edits)
    {
        if (index < 0 || index >= (int) edited->notes.size())
            continue;
        auto& note = edited->notes[(size_t) index];
        note.pitch += edit.correctionCents (note.pitch) / 100.0;
        note.midiNote = (int32_t) std::lround (note.pitch); // the guide tone sings the whole note
    }
    edited->targetHz.reserve (render.targetMidi.size());
    for (float midi : render.targetMidi)
        edited->targetHz.push_back (midi > 0.0f ? (float) (440.0 * std::pow (2.0, (midi - 69.0) / 12.0)) : 0.0f);
    return edited;
}

void VelmoraVocalProcessor::publishEditedNotes()
{
    if (playingOther)
        return;
    const std::lock_guard<std::mutex> harmonyLock (rebuildMutex);

    const auto newest = retuner->newestResult();
    if (newest == nullptr || newest == retunedInPlay)
        return;

    // The analysis in play, read under the snapshot lock: in an offline
    // render this runs on the render thread while the message thread may be
    // handing the lead retuner a new analysis.
    std::shared_ptr<AnalysisResult> inPlay;
    {
        SnapshotWriteLock lock (snapshotLock);
        inPlay = resultInPlay;
    }

    // A render of another analysis is installed too, without edited notes,
    // so the audio thread can tell it does not match.
    std::shared_ptr<const EditedNotes> notes;
    if (inPlay != nullptr && newest->isMadeFrom (inPlay) && ! newest->edits.empty())
        notes = editedNotesOf (*inPlay, *newest);

    std::shared_ptr<Retuned> oldRender = newest;
    {
        SnapshotWriteLock lock (snapshotLock);
        std::swap (retunedInPlay, oldRender);
        pieceCursor = 0;
        if (renderBypass.load() && ! sameOwner (renderBypassFor, newest->madeFrom))
            renderBypass = false;
        std::swap (editedNotes, notes);
    }
}

juce::String VelmoraVocalProcessor::harmonyStatus() const
{
    // A state read on a host thread may swap the voices in meanwhile.
    std::vector<HarmonyVoice> voices;
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        voices = harmonies;
    }
    if (voices.empty())
        return {};

    std::shared_ptr<const HarmonyMix> mix;
    {
        SnapshotWriteLock lock (snapshotLock);
        mix = harmonyMix;
    }

    auto text = juce::String::formatted (", harmonies %d (settled %d, bypass %d", (int) voices.size(), harmoniesReady() ? 1 : 0,
                                         hearAsSung.load() ? 1 : 0)
                + ")";
    if (mix == nullptr)
        return text + " none playing";

    if (mix->anySolo)
        text << " solo";
    for (size_t i = 0; i < mix->voices.size(); ++i)
    {
        const auto& voice = mix->voices[i];
        const auto* settings = i < voices.size() ? &voices[i] : nullptr;
        text << juce::String::formatted (" [%s%s%s gain %.2f rt %s rate %.0f/%.0f pieces %d spans %d delay %lld]",
                                         (settings != nullptr ? harmonyIntervalName (settings->interval) : juce::String ("Double")).toRawUTF8(),
                                         settings != nullptr && settings->solo ? " solo" : "",
                                         settings != nullptr && settings->muted ? " muted" : "", (double) voice.gain,
                                         voice.result != nullptr ? "yes" : "NO",
                                         voice.result != nullptr ? voice.result->sampleRate : 0.0, captureRate.load(),
                                         voice.result != nullptr ? (int) voice.result->pieces.size() : -1, (int) voice.spans.size(),
                                         (long long) voice.delay);
    }
    return text;
}
