/*
 * Turns an analysis result into what the editor's strips draw: grey-level images of the spectrum,
 * and per-frame and per-note measures of pitch, vibrato, tone, ring and harmonic levels. The
 * measuring functions take only the result and return values, so they can run on a job's thread;
 * installing into a strip is a separate step. StripJobs clears the strip, launches the work and
 * posts the outcome back to the message thread, where a generation number and the strip's present
 * take decide whether it is still wanted. When a job cannot be launched, the same work is done at
 * once by the caller.
 */
#include "editor/TakePictures.h"

#include "editor/VelmoraVocalEditor.h"
#include "noteeditor/LaneStrip.h"
#include "noteeditor/SpectrumStrip.h"
#include "noteeditor/TraitLanes.h"
#include "processor/VelmoraVocalProcessor.h"
#include "retune/PitchFrames.h"
#include "retune/VibratoTools.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Marks a lane frame without a measurement, such as an unvoiced one; zero would not do, since it
// is a valid lane value.
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();
constexpr double kPictureGamma = 1.6;
constexpr double kToneTopHz = 10000.0;  // harmonics above this do not count for the tone
constexpr int kToneMinHarmonics = 4;
constexpr double kLadderTrimSeconds = 0.03; // the ends of a note left out of its ladder
constexpr uint8_t kLoudFrameByte = 250;     // a frame counts for a ladder when a harmonic reaches it
constexpr int kLadderMinFrames = 5;
constexpr int kLadderHarmonics = 10;

/** The four band limits of the ring lane: the bands centred within
    2400 ... 3600 Hz and within 400 ... 2000 Hz. */
struct RingBands
{
    // Band indices, both ends belonging to the range.
    int highFirst, highLast, lowFirst, lowLast;
};

// Inverts a logarithmic scale on which band b is centred at 50 * 320^(b / 199) Hz: 48, 72, 8 and
// 40 times 50 Hz are the four limits. The first bands round up and the last round down to stay
// inside them, giving bands 134 to 147 and 72 to 127. The static is initialised once, even when
// several threads arrive together.
const RingBands& ringBands()
{
    static const RingBands bands = [] {
        const double l320 = std::log (320.0);
        return RingBands { (int) std::ceil (199.0 * std::log (48.0) / l320), (int) std::floor (199.0 * std::log (72.0) / l320),
                           (int) std::ceil (199.0 * std::log (8.0) / l320), (int) std::floor (199.0 * std::log (40.0) / l320) };
    }();
    return bands;
}

// Maps a spectrum byte to a pixel level once for all pictures. The exponent above 1 darkens the
// middle and keeps both ends: 0 stays 0, 128 becomes 85, 255 stays 255.
const std::array<uint8_t, 256>& pictureLevels()
{
    static const auto table = [] {
        std::array<uint8_t, 256> t {};
        for (int b = 0; b < 256; ++b)
            t[(size_t) b] = (uint8_t) std::lround (255.0 * std::pow (b / 255.0, kPictureGamma));
        return t;
    }();
    return table;
}

// Indexed by the harmonic number itself; entry 0 is a filler, as harmonics count from 1.
const std::array<double, kHarmonicsPerFrame + 1>& log2OfHarmonics()
{
    static const auto table = [] {
        std::array<double, kHarmonicsPerFrame + 1> t {};
        for (int h = 1; h <= kHarmonicsPerFrame; ++h)
            t[(size_t) h] = std::log2 ((double) h);
        return t;
    }();
    return table;
}

/** The slope of the harmonic levels (dB) over log2 of their frequencies,
    dB per octave; NaN with fewer than four harmonics or no spread. */
double harmonicSlope (const uint8_t* bytes, double f0)
{
    const auto& log2h = log2OfHarmonics();
    const double log2f0 = std::log2 (f0);
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int count = 0;
    // f0 must be above zero. At 500 Hz the sum stops after harmonic 20, or earlier if a frame
    // holds fewer.
    for (int h = 1; h <= kHarmonicsPerFrame && h * f0 <= kToneTopHz; ++h)
    {
        // A zero byte is left out of the fit and of the count, so it neither bends the line nor
        // helps to reach the minimum.
        const uint8_t b = bytes[h - 1];
        if (b == 0)
            continue;
        const double x = log2h[(size_t) h] + log2f0, y = harmonicDb (b);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ++count;
    }
    // The denominator of the least-squares line. The negated comparison also turns a NaN spread
    // into "no slope". Levels falling by 6 dB at every doubling of frequency give -6.
    const double spread = count * sxx - sx * sx;
    if (count < kToneMinHarmonics || ! (spread > 1.0e-9))
        return std::numeric_limits<double>::quiet_NaN();
    return (count * sxy - sx * sy) / spread;
}
} // namespace

namespace takepictures
{
// Cuts the take into images of at most kPictureColumns columns, in time order; the last may be
// narrower. Bytes after the last whole column are ignored, and less than one column gives an empty
// list.
std::vector<juce::Image> spectrumPicturesOf (const std::vector<uint8_t>& spectrum)
{
    const auto columns = (int64_t) (spectrum.size() / (size_t) kLogMelBands);
    const auto& levels = pictureLevels();
    std::vector<juce::Image> pictures;
    pictures.reserve ((size_t) ((columns + kPictureColumns - 1) / kPictureColumns));
    for (int64_t first = 0; first < columns; first += kPictureColumns)
    {
        const int width = (int) std::min<int64_t> (kPictureColumns, columns - first);
        // The software image type keeps the pixels in ordinary memory, which a job's thread can
        // fill without a native graphics context.
        juce::Image picture (juce::Image::SingleChannel, width, kPictureRows, true, juce::SoftwareImageType());
        {
            const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
            // The loop below writes row[x] for neighbouring pixels, which is right only with one
            // byte per pixel.
            jassert (pixels.pixelStride == 1);
            // Band b of a column goes to row 199 - b. The columns are turned
            // in tiles of 64, whose bytes and rows both stay in the cache.
            const uint8_t* picturesColumns = spectrum.data() + (size_t) first * kLogMelBands;
            for (int tile = 0; tile < width; tile += 64)
            {
                const int tileWidth = std::min (64, width - tile);
                for (int b = 0; b < kLogMelBands; ++b)
                {
                    uint8_t* row = pixels.getLinePointer (kPictureRows - 1 - b) + tile;
                    const uint8_t* from = picturesColumns + (size_t) tile * kLogMelBands + (size_t) b;
                    for (int x = 0; x < tileWidth; ++x, from += kLogMelBands)
                        row[x] = levels[*from];
                }
            }
        }
        pictures.push_back (std::move (picture));
    }
    return pictures;
}

// Compares the address of the spectrum, not its contents: a republished result that shares the
// same spectrum keeps its pictures unless otherTake is set. A spectrum shorter than one column
// counts as none.
bool picturesWanted (const SpectrumStrip& strip, const AnalysisResult* result, bool otherTake)
{
    const bool hasColumns = result != nullptr && result->spectrum->size() >= (size_t) kLogMelBands;
    return otherTake || (hasColumns ? result->spectrum.get() : nullptr) != strip.picturesMadeFrom;
}

namespace
{
/** Records what the strip's pictures are (or will be) drawn from. */
void markPictures (SpectrumStrip& strip, const AnalysisResult* result)
{
    const bool hasColumns = result != nullptr && result->spectrum->size() >= (size_t) kLogMelBands;
    strip.picturesMadeFrom = hasColumns ? result->spectrum.get() : nullptr;
    // Id 0 stands for no take; VelmoraVocalEditor::buildSpectrumPictures reads it as another take.
    strip.picturesTakeId = result != nullptr ? result->id : 0;
}
} // namespace

void buildSpectrumPictures (SpectrumStrip& strip, const AnalysisResult* result, bool otherTake)
{
    if (! picturesWanted (strip, result, otherTake))
        return;
    strip.pictures.clear();
    markPictures (strip, result);
    if (strip.picturesMadeFrom != nullptr)
        strip.pictures = spectrumPicturesOf (*result->spectrum);
}

// The ladders index harmonics by f0 frame and divide by the hop, so they need exactly one row per
// frame and a positive hop.
bool laddersMeasurable (const AnalysisResult& r) noexcept
{
    return r.harmonics->size() == r.f0.size() * kHarmonicsPerFrame && r.f0Hop > 0.0;
}

// Touches no strip, which is what lets a job run it. A null result gives empty lanes and an
// unmeasured ladder; installing that clears a strip.
LaneMeasures laneMeasuresOf (const AnalysisResult* r)
{
    LaneMeasures s;
    s.takeLadder = LaneStrip::unmeasuredLadder();
    if (r == nullptr)
        return s;

    // Pitch frames, and each note's residual and vibrato.
    const double frames = std::floor (r->duration / kLaneHop) + 2.0;
    // Limits the count before the cast, since converting a double outside int's range is
    // undefined. A NaN or negative count becomes 0.
    const int frameCount = frames > 0.0 ? (int) std::min (frames, (double) std::numeric_limits<int>::max()) : 0;
    s.pitchFrames = pitchFramesOf (*r, frameCount);
    s.pitchResiduals.reserve (r->notes.size());
    s.noteVibrato.reserve (r->notes.size());
    for (const auto& note : r->notes)
    {
        s.pitchResiduals.push_back (detrendedPitch (s.pitchFrames, note.start, note.start + note.duration));
        s.noteVibrato.push_back (vibratoOf (s.pitchFrames, note.start, note.start + note.duration));
    }

    // Tone and ring lanes.
    const auto count = r->f0.size();
    // Entry offset + i belongs to f0 frame i; the entries before offset stay NaN.
    const auto offset = (size_t) laneOffsetOf (*r);
    s.toneLane.assign (offset + count, nanF);
    s.ringLane.assign (offset + count, nanF);
    const auto& harmonics = *r->harmonics;
    const bool harmonicsPerFrame = harmonics.size() == count * kHarmonicsPerFrame;
    const auto& spectrum = *r->spectrum;
    const auto columns = (int64_t) (spectrum.size() / (size_t) kLogMelBands);
    const auto& bands = ringBands();
    for (size_t i = 0; i < count; ++i)
    {
        const double f0 = r->f0[i];
        if (! (f0 > 0.0))
            continue;
        // Slopes from -24 to -6 dB per octave spread over 0 to 1: -12 gives 0.67, and steeper or
        // flatter ones are clamped. Without a usable slope the frame stays NaN.
        if (harmonicsPerFrame)
            if (const double slope = harmonicSlope (harmonics.data() + i * kHarmonicsPerFrame, f0); ! std::isnan (slope))
                s.toneLane[offset + i] = (float) std::clamp ((slope + 24.0) / 18.0, 0.0, 1.0);
        if (columns > 0)
        {
            // The column nearest to the frame's time. The range is checked while c is still a
            // double, before it becomes an index.
            const double c = std::round (((double) i * kLaneHop + r->f0Start) / kLogMelHop);
            if (c >= 0.0 && c < (double) columns)
            {
                const uint8_t* column = spectrum.data() + (size_t) c * kLogMelBands;
                // The tiny addend keeps a silent low band from dividing by zero and a silent high
                // band from giving the logarithm of zero.
                const double ratio = (1.0e-12 + meanPowerDb (column, bands.highFirst, bands.highLast))
                                     / (1.0e-12 + meanPowerDb (column, bands.lowFirst, bands.lowLast));
                // High against low band from -30 to -5 dB becomes 0 to 1; -20 dB gives 0.4.
                s.ringLane[offset + i] = (float) std::clamp ((10.0 * std::log10 (ratio) + 30.0) / 25.0, 0.0, 1.0);
            }
        }
    }
    s.takeTone = meanOfFinite (s.toneLane);
    s.takeRing = meanOfFinite (s.ringLane);

    // Ladders.
    s.noteLadders.assign (r->notes.size(), LaneStrip::unmeasuredLadder());
    // noteLadders is already filled with unmeasured ones, so it matches the notes even when the
    // return below is taken.
    const double hop = r->f0Hop;
    if (! laddersMeasurable (*r))
        return s;
    s.laddersMeasured = true;

    std::array<double, kLadderHarmonics> takeSums {};
    int laddered = 0;
    for (size_t n = 0; n < r->notes.size(); ++n)
    {
        // The harmonic frames are of the take as sung: a note moved in time
        // is measured where it was sung.
        const double first = std::max (std::ceil ((r->sungStart (n) + kLadderTrimSeconds - r->f0Start) / hop), 0.0);
        // With a hop of 0.01 s, f0Start 0 and a note sung from 1.005 to 1.205 s, frames 104 to 117
        // are measured. A note shorter than the two trims together has last below first and counts
        // no frame.
        const double last = std::floor ((r->sungEnd (n) - kLadderTrimSeconds - r->f0Start) / hop);
        std::array<double, kLadderHarmonics> sums {};
        int counted = 0;
        for (double f = first; f <= last && f < (double) count; ++f)
        {
            const uint8_t* bytes = harmonics.data() + (size_t) f * kHarmonicsPerFrame;
            // Skips frames whose strongest harmonic is too quiet, so that fades and gaps do not
            // pull the averages down.
            if (*std::max_element (bytes, bytes + kHarmonicsPerFrame) < kLoudFrameByte)
                continue;
            for (int h = 0; h < kLadderHarmonics; ++h)
                sums[(size_t) h] += harmonicDb (bytes[h]);
            ++counted;
        }
        // Too few loud frames: the note keeps its unmeasured ladder and has no part in the take's.
        if (counted < kLadderMinFrames)
            continue;
        for (int h = 0; h < kLadderHarmonics; ++h)
        {
            // The take's sum adds the note's average, not its frames, so a long note weighs no
            // more than a short one.
            s.noteLadders[n][(size_t) h] = (float) (sums[(size_t) h] / counted);
            takeSums[(size_t) h] += s.noteLadders[n][(size_t) h];
        }
        ++laddered;
    }
    if (laddered > 0)
        for (int h = 0; h < kLadderHarmonics; ++h)
            s.takeLadder[(size_t) h] = (float) (takeSums[(size_t) h] / laddered);
    return s;
}

// Overwrites every measure together, so none of another take remains. Measures without traits also
// reset the premeasured ones.
void install (LaneStrip& strip, LaneMeasures&& m)
{
    strip.pitchFrames = std::move (m.pitchFrames);
    strip.pitchResiduals = std::move (m.pitchResiduals);
    strip.noteVibrato = std::move (m.noteVibrato);
    strip.toneLane = std::move (m.toneLane);
    strip.ringLane = std::move (m.ringLane);
    strip.takeTone = m.takeTone;
    strip.takeRing = m.takeRing;
    strip.noteLadders = std::move (m.noteLadders);
    strip.takeLadder = m.takeLadder;
    strip.premeasuredTraits = std::move (m.traits);
    strip.premeasuredLanes = std::move (m.traitLanes);
}

// Measures and installs at once in the caller's thread. The flag is read before the measures are
// moved away.
bool measureLanes (LaneStrip& strip, const AnalysisResult* result)
{
    auto measures = laneMeasuresOf (result);
    const bool ladders = measures.laddersMeasured;
    install (strip, std::move (measures));
    return ladders;
}

// Jobs ----------------------------------------------------------------------------

StripJobs::~StripJobs()
{
    // Resetting the token first makes callbacks already posted, or posted by jobs still running,
    // return without touching this object or its strip. Only then are the running jobs waited for,
    // up to ten seconds.
    token.reset();
    jobs.waitForAll (10000);
}

void StripJobs::buildPictures (SpectrumStrip& strip, std::shared_ptr<const AnalysisResult> result, bool otherTake)
{
    if (! picturesWanted (strip, result.get(), otherTake))
        return;
    strip.pictures.clear();
    markPictures (strip, result.get());
    // Raised even when there is nothing to draw, so that an earlier job still under way cannot
    // bring its pictures back.
    const auto generation = ++picturesGeneration;
    picturesPending = false;
    if (strip.picturesMadeFrom == nullptr)
        return;

    picturesPending = true;
    // The job holds its own share of the spectrum, which keeps the bytes alive if the strip moves
    // on to another result.
    const auto spectrum = result->spectrum;
    const auto launched = jobs.launch ([this, &strip, spectrum, generation, alive = std::weak_ptr<char> (token)] {
        auto pictures = std::make_shared<std::vector<juce::Image>> (spectrumPicturesOf (*spectrum));
        juce::MessageManager::callAsync ([this, &strip, spectrum, generation, alive, pictures] {
            // The token is tested first because picturesGeneration belongs to an object that may
            // be gone.
            if (alive.lock() == nullptr || generation != picturesGeneration)
                return;
            picturesPending = false;
            if (strip.picturesMadeFrom != spectrum.get())
                return; // the strip was given other pictures meanwhile
            strip.pictures = std::move (*pictures);
            strip.repaint();
        });
    });
    if (! launched)
    {
        picturesPending = false;
        strip.pictures = spectrumPicturesOf (*spectrum);
    }
}

bool StripJobs::measureLanes (LaneStrip& strip, std::shared_ptr<const AnalysisResult> result,
                              std::function<void (bool laddersMeasured)> installed)
{
    // Runs on the calling thread before the job starts, so the strip shows no old measures while
    // it waits.
    install (strip, laneMeasuresOf (nullptr)); // step 1: nothing of the previous take stays
    const auto generation = ++lanesGeneration;
    const bool ladders = result != nullptr && laddersMeasurable (*result);
    lanesPending = false;
    strip.measuring = false;
    if (result == nullptr)
        return false;

    lanesPending = true;
    strip.measuring = true;
    // Runs on the message thread after a job, or directly when none was launched. An outdated
    // generation leaves the flags alone, as they then belong to a newer request.
    const auto finish = [this, &strip, result, generation, installed] (std::shared_ptr<LaneMeasures> measures) {
        if (generation != lanesGeneration)
            return;
        lanesPending = false;
        strip.measuring = false;
        if (strip.result != result)
            return; // the strip was given another take meanwhile
        const bool measured = measures->laddersMeasured;
        install (strip, std::move (*measures));
        if (installed)
            installed (measured);
    };
    // Traits are used only when they belong to this very result and hold data; otherwise the job
    // leaves the trait lanes out.
    auto traits = strip.traits != nullptr && strip.traits->isFor (result) && ! strip.traits->cppDb.empty() ? strip.traits : nullptr;
    const auto launched = jobs.launch ([result, traits, finish, alive = std::weak_ptr<char> (token)] {
        auto measures = std::make_shared<LaneMeasures> (laneMeasuresOf (result.get()));
        if (traits != nullptr)
        {
            measures->traits = traits;
            measures->traitLanes = std::make_shared<TraitLanes> (
                measureTraitLanes (*result, traits->cppDb, traits->ringDb, traits->brightness, traits->tiltDb));
        }
        juce::MessageManager::callAsync ([alive, finish, measures] {
            if (alive.lock() != nullptr)
                finish (measures);
        });
    });
    // Here installed is called before this function returns, and the trait lanes are not
    // premeasured.
    if (! launched)
        finish (std::make_shared<LaneMeasures> (laneMeasuresOf (result.get())));
    // Tells whether ladders can be measured, known from the result's sizes before the job has
    // finished.
    return ladders;
}
} // namespace takepictures

void VelmoraVocalEditor::buildSpectrumPictures()
{
    const auto* result = spectrumStrip.analysis.get();
    // The id tells takes apart, so an edit of the same take with an unchanged spectrum does not
    // redraw the pictures.
    const bool otherTake = result == nullptr || spectrumStrip.picturesTakeId == 0 || result->id != spectrumStrip.picturesTakeId;
    stripJobs.buildPictures (spectrumStrip, spectrumStrip.analysis, otherTake);
}

bool VelmoraVocalEditor::measureLanes()
{
    // A result republished for an edit has its traits already (the retuner
    // carries them over to it before the adoption): taken now, the job
    // measures their lanes too, and the timer finds nothing new to measure.
    if (auto traits = shown->retuner->currentTraits();
        traits != nullptr && traits != laneStrip.traits && traits->isFor (laneStrip.result))
        laneStrip.setTraits (std::move (traits));

    // The voice-profile steps of the adoption wait for the lanes: they run
    // once the measures are installed, in their order.
    return stripJobs.measureLanes (laneStrip, laneStrip.result, [this] (bool laddersMeasured) {
        // Comes before the repaint and onChanged, so that both see the state after the deferred
        // steps.
        laneStrip.catchUpDeferredSteps (laddersMeasured);
        laneStrip.repaint();
        if (laneStrip.onChanged)
            laneStrip.onChanged();
    });
}
