/*
 * Holds the lane strip's data side: it turns the take the editor hands over into lanes, vowel
 * classes and mean ladders, folds them into the shared voice profile and answers which ladder a
 * note is compared with. Data runs one way: traits and phone line come in, measureTake and
 * vowelsOfNotes derive values, learnProfile and learnVowels blend those into the profile. While
 * the editor's measuring job runs, these four only note that they were asked for, and
 * catchUpDeferredSteps runs them later. Profile changes are written first and then announced
 * through the store, with the strip passing itself as sender.
 */
#include "noteeditor/LaneStrip.h"

#include "core/Settings.h"
#include "noteeditor/NoteView.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kWeightCap = 30;   // after 30 takes each new one moves a value by 1/31 of its distance
constexpr int kKeptKeys = 64;    // keys of learned takes kept per list
constexpr double kMinLearnSeconds = 5.0;
constexpr double kMinVibratoDepth = 8.0; // cents
constexpr int kMaxReferenceName = 28;
constexpr double kVowelReachSeconds = 4.0;

/** The running mean of count values so far with one more: the weight of
    the old value is capped. */
double runningMean (double old, double x, int32_t count)
{
    // With count 0 the result is x for a finite old value. From 30 on the weight stays put: old
    // 10, x 41 and count 30 give (300 + 41) / 31 = 11.
    const double n = std::min (count, kWeightCap);
    return (n * old + x) / (n + 1.0);
}

/** Folds x into value unless x is NaN; true when it did. */
bool learnInto (double& value, double x, int32_t count)
{
    // A NaN would stick in the mean for good, so it is turned away here and value stays as it was.
    if (std::isnan (x))
        return false;
    value = runningMean (value, x, count);
    return true;
}

void keepNewest (juce::StringArray& keys)
{
    // Keys are appended, so the oldest sit at the front and go first.
    while (keys.size() > kKeptKeys)
        keys.remove (0);
}

bool learningOn()
{
    return Settings::instance().getBool ("learnProfile");
}

LaneStrip::Ladder narrowed (const VoiceProfile::Ladder& ladder)
{
    LaneStrip::Ladder out {};
    for (size_t h = 0; h < out.size(); ++h)
        out[h] = (float) ladder[h];
    return out;
}

} // namespace

LaneStrip::Ladder LaneStrip::unmeasuredLadder()
{
    Ladder l;
    // NaN rather than 0, because 0 dB is a valid level. Code that reads ladders tests entry 0
    // alone to see whether a ladder was measured, so a ladder must not have NaN there and values
    // behind it.
    l.fill (std::numeric_limits<float>::quiet_NaN());
    return l;
}

LaneStrip::LaneStrip (NoteView& view, VoiceProfileStore& store)
    : noteView (view), profileStore (store), profile (store.profile), profileLoaded (store.profileLoaded)
{
    // The member ladders start as zeros, which would read as measured; both are set to NaN before
    // anyone looks.
    takeLadder = unmeasuredLadder();
    takeVowelLadders.fill (unmeasuredLadder());
    profileStore.addListener (this);
}

LaneStrip::~LaneStrip()
{
    // The store is held by reference and must outlive the strip; without this it would keep a
    // pointer to a destroyed listener.
    profileStore.removeListener (this);
}

// The take's values ---------------------------------------------------------------

void LaneStrip::setTraits (std::shared_ptr<const Retuner::Traits> newTraits)
{
    traits = std::move (newTraits);
    airLane = traits != nullptr ? airLaneOf (traits->hnrDb) : std::vector<float>();
    takeAir = meanOfFinite (airLane);
}

bool LaneStrip::defer (bool Deferred::*step)
{
    // The pointer to member picks the flag to raise, so each step can open with one call and
    // return when it yields true.
    if (measuring)
        deferred.*step = true;
    return measuring;
}

void LaneStrip::catchUpDeferredSteps (bool laddersMeasured)
{
    // The flags are emptied before the steps run. The caller must have cleared measuring by then,
    // or each step would only note itself again.
    const auto asked = std::exchange (deferred, {});
    if (laddersMeasured || asked.vowels)
        vowelsOfNotes();
    // The order matters: learnProfile reads measured and the means set by measureTake, and
    // learnVowels reads the ladders filled by vowelsOfNotes.
    measureTake();
    learnProfile();
    if (asked.learnVowels)
        learnVowels();
}

void LaneStrip::measureTake()
{
    if (defer (&Deferred::measure))
        return;
    // Cleared before the checks, so that after an early return the lanes still held from an
    // earlier take don't count as measured.
    measured = false;
    if (result == nullptr || traits == nullptr || ! traits->isFor (result) || traits->cppDb.empty())
        return;

    // The prepared lanes are used only when they belong to the very traits object now held. They
    // are moved out, so both pointers are reset below and can serve only once.
    auto measuredLanes = premeasuredTraits == traits && premeasuredLanes != nullptr
                             ? std::move (*premeasuredLanes)
                             : measureTraitLanes (*result, traits->cppDb, traits->ringDb, traits->brightness, traits->tiltDb);
    premeasuredTraits = nullptr;
    premeasuredLanes = nullptr;
    lanes = std::move (measuredLanes.lanes);
    smoothedLanes = std::move (measuredLanes.smoothedLanes);
    takeToneRing = measuredLanes.takeToneRing;
    takeEffort = measuredLanes.takeEffort;
    takeToneClarity = measuredLanes.takeToneClarity;
    takeToneBright = measuredLanes.takeToneBright;
    takeSteady = measuredLanes.takeSteady;
    pitchCurvature = std::move (measuredLanes.pitchCurvature);
    levelCurvature = std::move (measuredLanes.levelCurvature);
    vibratoRateLane = std::move (measuredLanes.vibratoRateLane);
    vibratoDepthLane = std::move (measuredLanes.vibratoDepthLane);
    meanVibratoDepth = measuredLanes.meanVibratoDepth;
    measured = true;
}

void LaneStrip::vowelsOfNotes()
{
    if (defer (&Deferred::vowels))
        return;
    noteVowels.clear();
    takeVowelLadders.fill (unmeasuredLadder());
    vowelNotes.fill (0);
    if (result == nullptr || phoneLine == nullptr)
        return;

    const auto& times = phoneLine->times;
    const auto& vowels = phoneLine->vowels;
    // The shorter length bounds the index in both lists. The search below needs the times in
    // ascending order.
    const auto phones = std::min (times.size(), vowels.size());
    std::array<std::array<double, 10>, 6> sums {};

    for (size_t i = 0; i < result->notes.size(); ++i)
    {
        const auto& note = result->notes[i];
        const auto mid = (float) (note.start + note.duration / 2.0);
        const auto end = (float) (note.start + note.duration);
        // k is the first phone starting after the note's middle, so k - 1 is the one sounding
        // there. With phones at 1.0, 1.5 and 2.2 s and a note from 1.4 to 2.0 s, the middle is
        // 1.7, k is 2 and the phone at 1.5 s is asked.
        const auto k = (size_t) (std::upper_bound (times.begin(), times.begin() + (std::ptrdiff_t) phones, mid) - times.begin());

        int vowel = 0;
        if (k >= 1 && vowels[k - 1] != 0 && mid - times[k - 1] < kVowelReachSeconds)
            vowel = vowels[k - 1];
        else
            for (size_t j = k; j < phones && times[j] < end; ++j)
                if (vowels[j] != 0)
                {
                    // When the middle gives no vowel, or one that began 4 s or more earlier, the
                    // first vowel starting between the middle and the note's end stands in.
                    vowel = vowels[j];
                    break;
                }
        // The class indexes arrays of six entries, so anything outside 1 to 5 becomes 0, no vowel.
        if (vowel < 0 || vowel > 5)
            vowel = 0;
        // Pushed for every note, with or without a vowel, to keep noteVowels parallel to the
        // notes.
        noteVowels.push_back ((uint8_t) vowel);

        if (vowel != 0 && i < noteLadders.size() && ! std::isnan (noteLadders[i][0]))
        {
            for (size_t h = 0; h < 10; ++h)
                sums[(size_t) vowel][h] += noteLadders[i][h];
            ++vowelNotes[(size_t) vowel];
        }
    }

    // A class needs at least three notes with ladders; below that its ladder stays NaN and
    // traitsFor falls back.
    for (size_t v = 1; v <= 5; ++v)
        if (vowelNotes[v] > 2)
            for (size_t h = 0; h < 10; ++h)
                takeVowelLadders[v][h] = (float) (sums[v][h] / vowelNotes[v]);
}

// Learning and comparing ------------------------------------------------------------

juce::String LaneStrip::takeKey() const
{
    jassert (result != nullptr && ! result->notes.empty());
    // Built from the content and not from the result's id, so that the same take analysed again
    // gives the same key and isn't counted twice.
    return juce::String (result->duration, 3) + ":" + juce::String ((int) result->notes.size()) + ":"
           + juce::String (result->notes.front().start, 3) + ":" + juce::String (result->notes.back().midiNote);
}

bool LaneStrip::learnable() const
{
    return result != nullptr && result->clean && result->duration >= kMinLearnSeconds && ! result->notes.empty();
}

void LaneStrip::learnProfile()
{
    if (defer (&Deferred::learn))
        return;
    if (result == nullptr || traits == nullptr || ! traits->isFor (result) || result->id == lastLearnedResult
        || ! learningOn())
        return;
    profileStore.catchUp();
    // Written as negated comparisons so that NaN fails along with the -1 that marks a missing
    // mean. A result refused here isn't marked as offered and may come again.
    if (! learnable() || ! (takeAir >= 0.0) || ! (takeTone >= 0.0) || ! (takeRing >= 0.0))
        return;
    // Marked before the key is looked up, so a take already in the profile isn't checked again on
    // each call.
    lastLearnedResult = result->id;

    const auto key = takeKey();
    if (profile.seen.contains (key))
        return;

    int vibratoNotes = 0;
    double rateSum = 0.0, depthSum = 0.0;
    for (const auto& [rate, depth] : noteVibrato)
        if (depth >= kMinVibratoDepth && rate > 0.0)
        {
            ++vibratoNotes;
            rateSum += rate;
            depthSum += depth;
        }

    auto& p = profile;
    learnInto (p.air, takeAir, p.takes);
    learnInto (p.tone, takeTone, p.takes);
    learnInto (p.ring, takeRing, p.takes);
    if (vibratoNotes > 0)
    {
        const double rate = rateSum / vibratoNotes, depth = depthSum / vibratoNotes;
        // A stored value of 0 or less means no vibrato learnt yet, so the first one is taken
        // whole. After 9 takes without vibrato, a rate of 5.5 Hz would otherwise enter as 0.55.
        p.vibratoRate = p.vibratoRate > 0.0 ? runningMean (p.vibratoRate, rate, p.takes) : rate;
        p.vibratoDepth = p.vibratoDepth > 0.0 ? runningMean (p.vibratoDepth, depth, p.takes) : depth;
    }
    if (measured)
    {
        // Each value skips a take that has none of it.
        bool any = false;
        // The |= runs every call; a chain of || would stop learning after the first value that was
        // taken.
        any |= learnInto (p.effort, takeEffort, p.toneTakes);
        any |= learnInto (p.steady, takeSteady, p.toneTakes);
        any |= learnInto (p.toneRing, takeToneRing, p.toneTakes);
        any |= learnInto (p.toneClarity, takeToneClarity, p.toneTakes);
        any |= learnInto (p.toneBright, takeToneBright, p.toneTakes);
        if (any)
            ++p.toneTakes;
    }
    if (! std::isnan (takeLadder[0]))
    {
        for (size_t h = 0; h < 10; ++h)
            learnInto (p.ladder[h], takeLadder[h], p.ladderTakes);
        ++p.ladderTakes;
    }
    // Raised last, since the means above need the number of takes before this one.
    ++p.takes;
    p.seen.add (key);
    keepNewest (p.seen);

    writeProfile();
    profileStore.changed (this);
}

void LaneStrip::learnVowels()
{
    if (defer (&Deferred::learnVowels))
        return;
    if (result == nullptr || phoneLine == nullptr || ! learningOn() || ! learnable())
        return;
    profileStore.catchUp();

    const auto key = takeKey();
    auto& p = profile;
    if (p.vowelSeen.contains (key))
        return;

    bool learned = false;
    for (size_t v = 1; v <= 5; ++v)
    {
        const auto& take = takeVowelLadders[v];
        if (std::isnan (take[0]))
            continue;
        for (size_t h = 0; h < 10; ++h)
            learnInto (p.usualVowelLadders[v][h], take[h], p.vowelTakes[v]);
        ++p.vowelTakes[v];
        learned = true;
    }
    // Without a learnt vowel the key isn't stored, so the take can be offered again when it has
    // vowel ladders.
    if (! learned)
        return;
    p.vowelSeen.add (key);
    keepNewest (p.vowelSeen);
    writeProfile();
    profileStore.changed (this);
}

LaneStrip::Ladder LaneStrip::traitsFor (uint64_t note, int32_t mode, bool& sameVowel) const
{
    // A note beyond the list counts as having no vowel. Each mode then goes from the vowel's
    // ladder to the overall one, and ends at the take's own.
    const auto v = note < noteVowels.size() ? (size_t) noteVowels[(size_t) note] : 0;
    sameVowel = false;
    const auto& p = profile;
    switch (mode)
    {
        case 0:
            if (v != 0 && ! std::isnan (takeVowelLadders[v][0]))
            {
                sameVowel = true;
                return takeVowelLadders[v];
            }
            break;
        case 1:
            if (v != 0 && p.vowelTakes[v] > 0)
            {
                sameVowel = true;
                return narrowed (p.usualVowelLadders[v]);
            }
            if (p.ladderTakes > 0)
                return narrowed (p.ladder);
            break;
        case 2:
            if (v != 0 && p.hasReferenceVowel[v])
            {
                sameVowel = true;
                return narrowed (p.referenceVowels[v]);
            }
            if (p.hasReferenceLadder)
                return narrowed (p.referenceLadder);
            break;
        default:
            break;
    }
    return takeLadder;
}

void LaneStrip::takeAsReference()
{
    if (! measured || result == nullptr)
        return;
    profileStore.catchUp();

    auto& p = profile;
    p.hasReference = true;
    // detailRows reads this array by position, so the order has to stay.
    p.reference = { takeToneRing, takeEffort, takeToneClarity, takeToneBright, takeSteady, meanVibrato (noteVibrato) };
    p.referenceAir = takeAir >= 0.0 ? takeAir : VoiceProfile::nan;
    p.hasReferenceLadder = ! std::isnan (takeLadder[0]);
    for (size_t h = 0; h < 10; ++h)
        p.referenceLadder[h] = takeLadder[h];
    for (size_t v = 1; v <= 5; ++v)
    {
        const auto& take = takeVowelLadders[v];
        p.hasReferenceVowel[v] = ! std::isnan (take[0]);
        // Unmeasured vowels are stored as zeros; hasReferenceVowel alone tells them from real
        // levels.
        for (size_t h = 0; h < 10; ++h)
            p.referenceVowels[v][h] = p.hasReferenceVowel[v] ? (double) take[h] : 0.0;
    }
    p.referenceName = result->name.containsChar ('.') ? result->name.upToLastOccurrenceOf (".", false, false) : result->name;
    p.referenceName = p.referenceName.substring (0, kMaxReferenceName);
    p.compare = 2;
    writeProfile();
    profileStore.changed (this);
    if (onChanged)
        onChanged();
}

void LaneStrip::setCompare (int mode)
{
    profileStore.catchUp();
    mode = juce::jlimit (0, 2, mode);
    if (mode != profile.compare)
    {
        profile.compare = mode;
        writeProfile();
        profileStore.changed (this);
    }
    // Called even when the mode stayed the same. The store's message doesn't do it, because
    // voiceProfileChanged skips onChanged for the strip that made the change.
    if (onChanged)
        onChanged();
}

void LaneStrip::forgetProfile()
{
    profileStore.forget();
}

void LaneStrip::readProfile()
{
    profileStore.read();
}

void LaneStrip::writeProfile()
{
    profileStore.write();
}

void LaneStrip::voiceProfileChanged (const LaneStrip* by, bool forgotten)
{
    // Back to the starting id, so that learnProfile takes the shown result as not yet offered.
    if (forgotten)
        lastLearnedResult = 0;
    repaint();
    if (by != this && onChanged)
        onChanged();
}

// Following the view -----------------------------------------------------------------

void LaneStrip::followView()
{
    const auto& view = noteView.view;
    // The two cheap number comparisons come first, so edits and selection are compared only while
    // the view stands still.
    if (juce::exactlyEqual (view.viewStart, seenStart) && juce::exactlyEqual (view.pixelsPerSecond, seenPixelsPerSecond)
        && noteView.edits == seenEdits && noteView.selection == seenSelection)
    {
        seenCursorTime = noteView.cursorTime;
        return;
    }

    seenStart = view.viewStart;
    seenPixelsPerSecond = view.pixelsPerSecond;
    seenCursorTime = noteView.cursorTime;
    seenEdits = noteView.edits;
    seenSelection = noteView.selection;
    repaint();
    if (onChanged)
        onChanged();
}

void LaneStrip::paint (juce::Graphics&)
{
    ++paintCount;
}
