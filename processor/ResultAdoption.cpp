// Adopting analysis results: every result the analysis thread publishes (a
// fresh analysis, or a note set the processor itself published through
// publishNotes) reaches adoptAnalysis on the message thread. It becomes the
// analysis in play, goes with the take's audio to the lead retuner and the
// audition, and the user's edits of the previous analysis of the same take
// are carried to the matching notes of the new one.

#include "processor/VelmoraVocalProcessor.h"
#include "analysis/WordPass.h"
#include "core/Settings.h"
#include "core/SnapshotLock.h"


// Turns edits keyed by note index into edits keyed by timeline span and pitch, since a new
// analysis may number its notes differently. A note at 1.5 s lasting 0.4 s in a take starting at
// 12 s is kept as 13.5 to 13.9 s. Indexes outside the note list are dropped.
std::vector<VelmoraVocalProcessor::KeptEdit> keptEditsOf (const AnalysisResult& a, const EditMap& edits)
{
    std::vector<VelmoraVocalProcessor::KeptEdit> kept;
    for (const auto& [index, edit] : edits)
    {
        if (index < 0 || index >= static_cast<int> (a.notes.size()))
            continue;
        const auto& note = a.notes[(size_t) index];
        const double start = a.startTime + note.start;
        kept.push_back ({ start, start + note.duration, note.pitch, edit });
    }
    return kept;
}

// Moves the voices' times by delta seconds. The caller passes old take start minus new take start,
// so a time counted from the take's start keeps its place on the timeline: with starts of 10 s and
// 8 s, 3 s becomes 5 s, and both mean 13 s.
std::vector<HarmonyVoice> harmoniesShifted (std::vector<HarmonyVoice> voices, double delta)
{
    const auto deltaMs = static_cast<int64_t> (std::llrint (delta * 1000.0));
    for (auto& voice : voices)
    {
        for (auto& range : voice.ranges)
        {
            range.first += delta;
            range.second += delta;
        }
        // Map and set keys can't be changed in place, so both containers are rebuilt. Adding one
        // whole number of milliseconds to every key keeps them distinct, so no entry is lost.
        std::map<int64_t, int> overrides;
        for (const auto& [ms, value] : voice.intervalOverrides)
            overrides.emplace (ms + deltaMs, value);
        voice.intervalOverrides = std::move (overrides);
        std::set<int64_t> removed;
        for (auto ms : voice.removed)
            removed.insert (ms + deltaMs);
        voice.removed = std::move (removed);
    }
    return voices;
}

// Gives each kept edit to the note of r that overlaps it longest on the timeline. Edits are
// matched in list order and a note takes one edit at most, so an earlier edit keeps its note and a
// later one must find another or is dropped.
EditMap carryKeptEdits (const std::vector<VelmoraVocalProcessor::KeptEdit>& kept, double keptOffset, const AnalysisResult& r)
{
    // Pen and speed frames are 10 ms steps from the take's start. If the start moves from 10.0 to
    // 9.5 s, the shift is +50: frame 20 becomes 70, and both lie at 10.2 s.
    const int shift = static_cast<int> (std::lround ((keptOffset - r.startTime) / 0.01));
    EditMap carried;

    for (const auto& k : kept)
    {
        int best = -1;
        double bestOverlap = 0.0;
        for (int i = 0; i < static_cast<int> (r.notes.size()); ++i)
        {
            const auto& note = r.notes[(size_t) i];
            const double s = r.startTime + note.start;
            const double e = s + note.duration;
            const double overlap = std::min (k.end, e) - std::max (k.start, s);
            // The overlap must cover at least half of the shorter note, and the pitches must
            // differ by less than 1. A kept 13.5 to 13.9 s against a new 13.6 to 13.8 s overlaps
            // by 0.2 s, the whole shorter note, and passes. On equal overlap the earlier note
            // stays chosen.
            if (overlap > bestOverlap && overlap >= 0.5 * std::min (k.end - k.start, e - s)
                && std::abs (note.pitch - k.pitch) < 1.0 && carried.count (i) == 0)
            {
                best = i;
                bestOverlap = overlap;
            }
        }

        if (best >= 0)
        {
            auto edit = k.edit;
            edit.penFirstFrame += shift;
            edit.speedFirstFrame += shift;
            carried.emplace (best, std::move (edit));
        }
    }
    return carried;
}

void VelmoraVocalProcessor::adoptAnalysis()
{
    auto r = analysis.result();

    // The live pitch line gives way to the analysed one over the take.
    if (r != nullptr && r != resultInPlay && r->startTime < r->startTime + r->duration)
    {
        constexpr juce::int64 lastFrame = 1080000;
        // The range is widened to whole 10 ms frames: a take from 2.503 to 3.503 s clears frames
        // 250 to 350. The clamp keeps the loop inside 0 to 1080000, which is three hours.
        const auto from = std::clamp ((juce::int64) std::floor (r->startTime / 0.01), juce::int64 { 0 }, lastFrame);
        const auto to = std::clamp ((juce::int64) std::ceil ((r->startTime + r->duration) / 0.01), juce::int64 { 0 }, lastFrame);
        for (auto i = from; i < to; ++i)
            liveLine.clearFrame (i);
        ++liveLine.changeCount;
    }

    // Takes the old result out of the locked scope, so that if this was its last reference, it is
    // freed after snapshotLock is released.
    std::shared_ptr<AnalysisResult> released;
    {
        SnapshotWriteLock lock (snapshotLock);
        if (r == resultInPlay)
            return;
        released = std::exchange (resultInPlay, r);
        resetRequest = true;
    }
    released.reset();

    // A republished note set of the lead's analysis.
    if (r != nullptr && republishPending && retuner->analysis() != nullptr && r->id != 0
        && r->id == retuner->analysis()->id)
    {
        {
            const std::lock_guard<std::mutex> lock (stateLock);
            republishPending = false;
            // publishNotes left the edits for the new note set in renderEdits. If markPicturesOnly
            // was called since, the retuner's current edits stay instead.
            auto edits = keepRetunerEdits ? retuner->currentEdits() : renderEdits;
            retuner->setAnalysisAndEdits (r, std::move (edits));
            keepRetunerEdits = false;
        }
        audition->request (r, retuner->audio(), retuner->getSampleRate());
        return;
    }

    if (r == nullptr)
    {
        // The kept edits and their offset are left alone here, so the next analysis can still take
        // them up.
        if (retuner->analysis() != nullptr)
        {
            retuner->setAnalysis (nullptr, std::make_shared<std::vector<float>>(), 0.0, {});
            audition->request (nullptr, nullptr, 0.0);
        }
        return;
    }

    // Edits made while the new analysis ran are kept too.
    if (keptId != 0 && retuner->analysis() != nullptr && retuner->analysis()->id == keptId && r->id != keptId
        && r->id != keptAppliedId)
    {
        // keepEdits took its copy when the new analysis was requested. While the retuner still
        // holds that same analysis, the copy is taken again to include later edits, unless stored
        // edits are waiting, which take precedence below.
        auto kept = keptEditsOf (*retuner->analysis(), retuner->currentEdits());
        const std::lock_guard<std::mutex> lock (stateLock);
        if (storedEdits.empty())
            keptEdits = std::move (kept);
    }
    keptId = 0;

    double rate = 0.0;
    std::shared_ptr<std::vector<float>> audio;
    if (! standalone && ! araComposed.load())
    {
        audio = std::make_shared<std::vector<float>> (takeAudioFor (*r, rate));
    }
    else
    {
        {
            SnapshotWriteLock lock (snapshotLock);
            audio = takeAudio0;
            rate = takeRate;
        }
        // Without stored take audio this yields an empty vector, so audio is never null from here
        // on.
        if (audio == nullptr)
            audio = std::make_shared<std::vector<float>> (takeAudioFor (*r, rate));
    }

    // Notes that came from a saved state need their samples captured as well as the span heard
    // before the take counts as complete.
    const bool complete = standalone || (heardWhole (*r) && (! notesFromState || capturedSpan (r->startTime, r->startTime + r->duration)));

    // The edits that go with the new analysis, and the harmony voices moved
    // with the take on the timeline, are made ready first; the Retuner gets
    // the analysis and its edits in one hold of stateLock, so a state saved
    // meanwhile never pairs the new notes with the previous take's edits.
    const bool fromState = notesFromState;
    auto side = takeSideFor (*r);
    // What a state read on the host's thread may replace is copied under
    // stateLock.
    std::optional<EditMap> edits;
    std::vector<KeptEdit> kept;
    std::vector<HarmonyVoice> voices;
    const bool shift = shiftHarmonies && ! fromState && std::abs (keptOffset - r->startTime) > 1e-6;
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        // Stored edits win over kept ones. The exchange empties keptEdits, so they are carried
        // over once.
        if (! storedEdits.empty())
            edits = storedEdits;
        else if (! keptEdits.empty() && r->id != keptAppliedId)
            kept = std::exchange (keptEdits, {});
        if (shift)
            voices = harmonies;
    }
    if (! kept.empty())
    {
        auto carried = carryKeptEdits (kept, keptOffset, *r);
        keptAppliedId = 0;
        if (! carried.empty())
            edits = std::move (carried);
    }

    std::optional<std::vector<HarmonyVoice>> shifted;
    if (shift && ! voices.empty())
        shifted = harmoniesShifted (std::move (voices), keptOffset - r->startTime);
    shiftHarmonies = false;

    {
        const std::lock_guard<std::mutex> lock (stateLock);
        takeComplete = complete;
        // The analysis goes in before the edits, whose indexes refer to its notes.
        retuner->setAnalysis (r, audio, rate, std::move (side));
        if (edits.has_value())
            retuner->post (std::move (*edits));
        storedEdits.clear();
        if (! fromState)
            linkDigest = std::exchange (pendingLinkDigest, {});
        if (shifted.has_value())
        {
            // The swap leaves the old voices in shifted, so they are freed after the lock is
            // released.
            harmonies.swap (*shifted);
            ++editGeneration;
        }
    }

    if (! standalone && ! r->notes.empty())
        listening = false;

    audition->request (r, retuner->audio(), retuner->getSampleRate());

    // Codes 0 to 11 are major keys and 12 to 23 minor, so tonic 9 in minor gives 21. The name
    // check keeps a repeated analysis under the same name from overwriting a scale chosen since.
    if (! fromState && Settings::instance().getBool ("newScaleFromKey") && r->key.found && r->name != lastAdoptedName)
        userKey = r->key.tonic + (r->key.minor ? 12 : 0);
    lastAdoptedName = r->name;

    if (! fromState)
        markChanged();
    notesFromState = false;

    if (takeComplete.load())
        saveLinkTake();
}

// Notes down the current edits with the take's start and id, for adoptAnalysis to carry over.
// Without an analysis it clears the kept edits and leaves the offset and id as they were.
void VelmoraVocalProcessor::keepEdits()
{
    std::vector<KeptEdit> kept;
    const auto a = retuner->analysis();
    if (a != nullptr)
        kept = keptEditsOf (*a, retuner->currentEdits());
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        keptEdits = std::move (kept);
    }
    if (a != nullptr)
    {
        keptOffset = a->startTime;
        keptId = a->id;
        shiftHarmonies = true;
    }
}

// Compares in samples at the capture rate, with one sample of slack at the end for rounding. At
// 48000 Hz, a take from 2 to 5 s needs heardFrom at most 96000 and heardTo at least 239999. A
// negative heardFrom fails.
bool VelmoraVocalProcessor::heardWhole (const AnalysisResult& r) const
{
    const double c = captureRate.load();
    const auto from = takeCapture.heardFrom();
    return from >= 0 && from <= std::llrint (c * r.startTime)
           && takeCapture.heardTo() >= std::llrint ((r.startTime + r.duration) * c) - 1;
}

void VelmoraVocalProcessor::publishNotes (std::shared_ptr<AnalysisResult> result, std::shared_ptr<Syllables> syllables, EditMap edits)
{
    {
        // The edits and flags are set before the result is published, so adoptAnalysis finds them
        // in place when it sees the new notes.
        const std::lock_guard<std::mutex> lock (stateLock);
        renderEdits = std::move (edits);
        keepRetunerEdits = false;
        republishPending = true;
    }

    // Syllables given go with the new result; otherwise the heard words of
    // the same take are fitted afresh to its notes.
    if (syllables != nullptr)
        syllables->result = result;
    else
        syllables = refitHeardWords (analysis, result);

    {
        // Result and syllables change under one lock so that readers holding it see a matching
        // pair. The notification follows once the lock is released.
        std::lock_guard<std::mutex> lock (analysis.mutex);
        analysis.currentResult = std::move (result);
        analysis.currentSyllables = std::move (syllables);
    }
    analysis.notifyChanged();
}

// Between publishNotes and adoption the retuner still holds the old notes, so renderEdits is
// returned and rendersOwn is false. Otherwise the retuner's own edits are in force.
EditMap VelmoraVocalProcessor::editsInForce (bool& rendersOwn)
{
    const auto lead = retuner->analysis();
    rendersOwn = ! (republishPending && ! keepRetunerEdits && lead != analysis.result());
    return rendersOwn ? retuner->currentEdits() : renderEdits;
}

// Call this after publishNotes, which clears the flag. Adoption clears it again once used.
void VelmoraVocalProcessor::markPicturesOnly()
{
    const std::lock_guard<std::mutex> lock (stateLock);
    keepRetunerEdits = true;
}

int VelmoraVocalProcessor::currentKey() const
{
    // A key the user chose; every semitone and a scale of its own keep the analysis' key.
    if (const int code = userKey.load(); code >= 0 && code < 24)
        return code;
    // The double modulo brings any tonic, negative ones too, into 0 to 11: -1 becomes 11.
    if (auto a = retuner->analysis(); a != nullptr && a->key.found)
        return ((a->key.tonic % 12) + 12) % 12 + (a->key.minor ? 12 : 0);
    return -1;
}

// With no active renderers the loop doesn't run and the answer is true.
bool VelmoraVocalProcessor::harmoniesReady() const
{
    std::array<HarmonyRetuner*, 4> renderers {};
    const int count = activeHarmonyRenderers (renderers);
    for (int i = 0; i < count; ++i)
        if (! renderers[(size_t) i]->retuner.isCurrent())
            return false;
    return true;
}

bool VelmoraVocalProcessor::takeAudioMissing() const
{
    if (standalone || isBoundToARA() || retuner->analysis() == nullptr)
        return false;
    const auto audio = retuner->audio();
    return ! takeComplete.load() || audio == nullptr || audio->empty();
}

std::vector<float> VelmoraVocalProcessor::takeAudioFor (const AnalysisResult& result, double& rate)
{
    if (standalone || araComposed.load())
    {
        SnapshotWriteLock lock (snapshotLock);
        rate = takeRate;
        return takeAudio0 != nullptr ? *takeAudio0 : std::vector<float>();
    }

    rate = captureRate.load();
    if (rate <= 0.0)
        return {};
    // Length and start are rounded to samples separately: 2.5 s at 48000 Hz starting at 1 s copies
    // 120000 samples from position 48000. A span that rounds to no samples returns empty, with
    // rate already set.
    const auto n = std::llrint (result.duration * rate);
    if (n < 1)
        return {};
    std::vector<float> samples ((size_t) n);
    takeCapture.copySamples (0, std::llrint (rate * result.startTime), samples.data(), n);
    return samples;
}

// The second channel to go with takeAudioFor, from the same source. It is empty when the stored
// take has no second channel.
std::vector<float> VelmoraVocalProcessor::takeSideFor (const AnalysisResult& result)
{
    if (standalone || araComposed.load())
    {
        SnapshotWriteLock lock (snapshotLock);
        return takeAudio1 != nullptr ? *takeAudio1 : std::vector<float>();
    }
    return takeCapture.takeSideFor (result.startTime, result.duration);
}
