#include "noteeditor/VoiceProfile.h"

#include "core/AppDataFolder.h"
#include "core/LinkFiles.h"
#include "core/SafeFileWrite.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <sys/stat.h>

namespace
{
constexpr int kToneVersion = 2;
constexpr int kWriteAttempts = 5;
constexpr int kRetryMs = 100;
/** A profile is a few kilobytes; a larger file is not one (and reading it
    would stall the window). */
constexpr int64_t kMaxFileBytes = 1 << 20;
const char* const vowelKeys[] = { "a", "e", "i", "o", "u" }; // classes 1 ... 5

juce::var numberVar (double v)
{
    return std::isnan (v) ? juce::var() : juce::var (v);
}

template <size_t N>
juce::var numbers (const std::array<double, N>& values)
{
    juce::Array<juce::var> list;
    for (const double v : values)
        list.add (numberVar (v));
    return list;
}

juce::var strings (const juce::StringArray& values)
{
    juce::Array<juce::var> list;
    for (const auto& s : values)
        list.add (s);
    return list;
}

bool isNull (const juce::var& v)
{
    return v.isVoid() || v.isUndefined();
}

/** A number as the framework converts it when it lies in [low, high];
    otherwise (a null, an infinity too) fallback, the member's default. */
double numberIn (const juce::var& v, double low, double high, double fallback)
{
    const auto d = (double) v;
    return ! isNull (v) && d >= low && d <= high ? d : fallback;
}

// The ranges the program's own measures keep to: the air, tone and ring
// values are fractions, the vibrato's rate and depth are never negative,
// and the other values (dB and the tone lanes' means) are measured in
// single precision, so a value past that range is none of them.
constexpr double floatRange = std::numeric_limits<float>::max();

double fractionOf (const juce::var& v, double fallback = 0.0)
{
    return numberIn (v, 0.0, 1.0, fallback);
}

double magnitudeOf (const juce::var& v, double fallback = 0.0)
{
    return numberIn (v, 0.0, floatRange, fallback);
}

double numberOf (const juce::var& v, double fallback = 0.0)
{
    return numberIn (v, -floatRange, floatRange, fallback);
}

int32_t integerOf (const juce::var& v)
{
    const auto d = (double) v;
    if (! std::isfinite (d))
        return 0;
    return v.isDouble() ? (int32_t) juce::jlimit (-2147483648.0, 2147483647.0, std::trunc (d)) : (int32_t) (int) v;
}

/** A count of takes: never below 0, and far enough below the int range that
    learning can go on counting. */
int32_t countOf (const juce::var& v)
{
    return juce::jlimit (0, 1 << 30, integerOf (v));
}

/** The array when v is one of exactly `size` entries, else null. */
const juce::Array<juce::var>* arrayOf (const juce::var& v, int size)
{
    const auto* a = v.getArray();
    return a != nullptr && a->size() == size ? a : nullptr;
}

template <size_t N>
void readNumbers (const juce::Array<juce::var>& from, std::array<double, N>& into)
{
    for (size_t k = 0; k < N; ++k)
        into[k] = numberOf (from[(int) k]);
}

void appendStrings (const juce::var& v, juce::StringArray& into)
{
    if (const auto* a = v.getArray())
        for (const auto& e : *a)
            if (e.isString())
                into.add (e.toString());
}
} // namespace

juce::String voiceProfileText (const VoiceProfile& p)
{
    auto* o = new juce::DynamicObject();
    const juce::var root (o);
    o->setProperty ("takes", p.takes);
    o->setProperty ("air", p.air);
    o->setProperty ("tone", p.tone);
    o->setProperty ("ring", p.ring);
    o->setProperty ("vibratoRate", p.vibratoRate);
    o->setProperty ("vibratoDepth", p.vibratoDepth);
    o->setProperty ("effort", p.effort);
    o->setProperty ("steady", p.steady);
    o->setProperty ("toneVersion", kToneVersion);
    o->setProperty ("compare", p.compare);
    if (p.hasReference)
    {
        o->setProperty ("reference", numbers (p.reference));
        o->setProperty ("referenceName", p.referenceName);
        if (! std::isnan (p.referenceAir))
            o->setProperty ("referenceAir", p.referenceAir);
        if (p.hasReferenceLadder)
            o->setProperty ("referenceLadder", numbers (p.referenceLadder));
    }
    if (p.ladderTakes > 0)
    {
        o->setProperty ("ladder", numbers (p.ladder));
        o->setProperty ("ladderTakes", p.ladderTakes);
    }
    auto* vowels = new juce::DynamicObject();
    o->setProperty ("vowelLadders", juce::var (vowels));
    for (int v = 1; v <= 5; ++v)
        if (p.vowelTakes[(size_t) v] > 0)
        {
            auto* entry = new juce::DynamicObject();
            vowels->setProperty (vowelKeys[v - 1], juce::var (entry));
            entry->setProperty ("ladder", numbers (p.usualVowelLadders[(size_t) v]));
            entry->setProperty ("takes", p.vowelTakes[(size_t) v]);
        }
    if (p.hasReference)
    {
        auto* referenceVowels = new juce::DynamicObject();
        o->setProperty ("referenceVowels", juce::var (referenceVowels));
        for (int v = 1; v <= 5; ++v)
            if (p.hasReferenceVowel[(size_t) v])
                referenceVowels->setProperty (vowelKeys[v - 1], numbers (p.referenceVowels[(size_t) v]));
    }
    o->setProperty ("vowelSeen", strings (p.vowelSeen));
    o->setProperty ("toneTakes", p.toneTakes);
    o->setProperty ("toneRing", p.toneRing);
    o->setProperty ("toneClarity", p.toneClarity);
    o->setProperty ("toneBright", p.toneBright);
    o->setProperty ("seen", strings (p.seen));
    return juce::JSON::toString (root);
}

bool readVoiceProfile (const juce::MemoryBlock& bytes, VoiceProfile& p)
{
    // The file is outside input: its bytes are checked before the parser
    // sees them (valid UTF-8, bounded nesting, numbers it reads right).
    const auto parsed = linkfiles::parseJson (bytes);
    const auto* o = parsed.getDynamicObject();
    if (o == nullptr)
        return false;
    const auto get = [o] (const char* key) { return o->getProperty (key); };

    p.takes = countOf (get ("takes"));
    p.air = fractionOf (get ("air"));
    p.tone = fractionOf (get ("tone"));
    p.ring = fractionOf (get ("ring"));
    p.vibratoRate = magnitudeOf (get ("vibratoRate"));
    p.vibratoDepth = magnitudeOf (get ("vibratoDepth"));
    p.effort = numberOf (get ("effort"));
    p.steady = numberOf (get ("steady"));
    const bool currentTones = integerOf (get ("toneVersion")) == kToneVersion;
    p.toneTakes = currentTones ? countOf (get ("toneTakes")) : 0;
    const auto compare = isNull (get ("compare")) ? 1 : integerOf (get ("compare"));
    p.compare = compare >= 0 && compare <= 2 ? compare : 1;

    if (const auto* reference = arrayOf (get ("reference"), 6); reference != nullptr && currentTones)
    {
        // A value out of range counts as missing, as a null does.
        p.hasReference = true;
        for (int k = 0; k < 5; ++k)
            p.reference[(size_t) k] = numberOf ((*reference)[k], VoiceProfile::nan);
        p.reference[5] = magnitudeOf ((*reference)[5], VoiceProfile::nan); // the vibrato depth
        p.referenceName = get ("referenceName").toString();
        p.referenceAir = fractionOf (get ("referenceAir"), VoiceProfile::nan);
        if (const auto* ladder = arrayOf (get ("referenceLadder"), 10))
        {
            p.hasReferenceLadder = true;
            readNumbers (*ladder, p.referenceLadder);
        }
    }
    if (const auto* ladder = arrayOf (get ("ladder"), 10))
    {
        readNumbers (*ladder, p.ladder);
        p.ladderTakes = countOf (get ("ladderTakes"));
    }
    if (const auto* vowels = get ("vowelLadders").getDynamicObject())
        for (int v = 1; v <= 5; ++v)
            if (const auto* entry = vowels->getProperty (vowelKeys[v - 1]).getDynamicObject())
                if (const auto* ladder = arrayOf (entry->getProperty ("ladder"), 10))
                {
                    readNumbers (*ladder, p.usualVowelLadders[(size_t) v]);
                    p.vowelTakes[(size_t) v] = countOf (entry->getProperty ("takes"));
                }
    if (p.hasReference)
        if (const auto* vowels = get ("referenceVowels").getDynamicObject())
            for (int v = 1; v <= 5; ++v)
                if (const auto* ladder = arrayOf (vowels->getProperty (vowelKeys[v - 1]), 10))
                {
                    p.hasReferenceVowel[(size_t) v] = true;
                    readNumbers (*ladder, p.referenceVowels[(size_t) v]);
                }
    appendStrings (get ("vowelSeen"), p.vowelSeen);
    if (p.compare == 2 && ! p.hasReference)
        p.compare = 1;
    p.toneRing = numberOf (get ("toneRing"));
    p.toneClarity = numberOf (get ("toneClarity"));
    p.toneBright = numberOf (get ("toneBright"));
    appendStrings (get ("seen"), p.seen);
    return true;
}

bool readVoiceProfileText (const juce::String& text, VoiceProfile& p)
{
    // The bytes the string holds (std::strlen: a string made from bytes
    // that are not UTF-8 may not hold as many as it would count).
    const char* raw = text.toRawUTF8();
    return readVoiceProfile (juce::MemoryBlock (raw, std::strlen (raw)), p);
}

// The store ---------------------------------------------------------------------

VoiceProfileStore& VoiceProfileStore::shared()
{
    static VoiceProfileStore store ([] { return appDataFolder().getChildFile ("voice-profile.json"); });
    return store;
}

VoiceProfileStore::VoiceProfileStore (std::function<juce::File()> f) : fileOf (std::move (f)) {}

VoiceProfileStore::~VoiceProfileStore() = default;

VoiceProfileStore::Stamp VoiceProfileStore::stampOf (const juce::File& f)
{
    struct stat s {};
    if (::stat (f.getFullPathName().toRawUTF8(), &s) != 0 || ! S_ISREG (s.st_mode))
        return {};
    return { true, (int64_t) s.st_mtim.tv_sec * 1000000000 + (int64_t) s.st_mtim.tv_nsec, (int64_t) s.st_size,
             (uint64_t) s.st_ino };
}

bool VoiceProfileStore::readFileInto (VoiceProfile& into)
{
    const auto f = file();
    known = stampOf (f);
    if (! known.exists)
        return false;
    // Only a regular file, and no more of it than the limit, whatever it
    // became since its stamp was taken; its bytes go to the reader as they are.
    const auto bytes = linkfiles::readRegularFile (f, kMaxFileBytes);
    return bytes.has_value() && readVoiceProfile (*bytes, into);
}

void VoiceProfileStore::read()
{
    profileLoaded = true;
    readFileInto (profile);
}

bool VoiceProfileStore::catchUp()
{
    if (! profileLoaded)
    {
        read();
        changed (nullptr);
        return true;
    }
    if (stampOf (file()) == known)
        return false;
    VoiceProfile fresh;
    if (! readFileInto (fresh) && known.exists)
        return false; // not readable whole: the profile stays, and the next write replaces the file
    profile = std::move (fresh);
    changed (nullptr);
    return true;
}

bool VoiceProfileStore::write()
{
    ++writeGeneration;
    attemptsLeft = kWriteAttempts;
    return attemptWrite();
}

bool VoiceProfileStore::attemptWrite()
{
    --attemptsLeft;
    const auto f = file();
    f.getParentDirectory().createDirectory();
    const auto text = voiceProfileText (profile);
    if (safewrite::writeBytes (f, text.toRawUTF8(), text.getNumBytesAsUTF8()))
    {
        known = stampOf (f);
        attemptsLeft = 0;
        return true;
    }
    if (attemptsLeft > 0)
        juce::Timer::callAfterDelay (kRetryMs, [token = std::weak_ptr<bool> (alive), generation = writeGeneration, this] {
            if (token.lock() != nullptr && generation == writeGeneration && attemptsLeft > 0)
                attemptWrite();
        });
    return false;
}

void VoiceProfileStore::forget()
{
    const auto f = file();
    f.deleteFile();
    profile = {};
    profileLoaded = true;
    known = stampOf (f);
    ++writeGeneration;
    attemptsLeft = 0;
    listeners.call ([] (Listener& l) { l.voiceProfileChanged (nullptr, true); });
}
