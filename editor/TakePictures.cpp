#include "editor/TakePictures.h"

#include "editor/VelmoraVocalEditor.h"
#include "noteeditor/LaneStrip.h"
#include "noteeditor/SpectrumStrip.h"
#include "noteeditor/TraitLanes.h"
#include "retune/PitchFrames.h"
#include "retune/VibratoTools.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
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
    int highFirst, highLast, lowFirst, lowLast;
};

const RingBands& ringBands()
{
    static const RingBands bands = [] {
        const double l320 = std::log (320.0);
        return RingBands { (int) std::ceil (199.0 * std::log (48.0) / l320), (int) std::floor (199.0 * std::log (72.0) / l320),
                           (int) std::ceil (199.0 * std::log (8.0) / l320), (int) std::floor (199.0 * std::log (40.0) / l320) };
    }();
    return bands;
}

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

/** The slope of the harmonic levels (dB) over log2 of their frequencies,
    dB per octave; NaN with fewer than four harmonics or no spread. */
double harmonicSlope (const uint8_t* bytes, double f0)
{
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int count = 0;
    for (int h = 1; h <= kHarmonicsPerFrame && h * f0 <= kToneTopHz; ++h)
    {
        const uint8_t b = bytes[h - 1];
        if (b == 0)
            continue;
        const double x = std::log2 (h * f0), y = harmonicDb (b);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ++count;
    }
    const double spread = count * sxx - sx * sx;
    if (count < kToneMinHarmonics || ! (spread > 1.0e-9))
        return std::numeric_limits<double>::quiet_NaN();
    return (count * sxy - sx * sy) / spread;
}

LaneStrip::Ladder nanLadder()
{
    LaneStrip::Ladder l;
    l.fill (nanF);
    return l;
}
} // namespace

namespace takepictures
{
std::vector<juce::Image> spectrumPicturesOf (const std::vector<uint8_t>& spectrum)
{
    const auto columns = (int64_t) (spectrum.size() / (size_t) kLogMelBands);
    const auto& levels = pictureLevels();
    std::vector<juce::Image> pictures;
    pictures.reserve ((size_t) ((columns + kPictureColumns - 1) / kPictureColumns));
    for (int64_t first = 0; first < columns; first += kPictureColumns)
    {
        const int width = (int) std::min<int64_t> (kPictureColumns, columns - first);
        juce::Image picture (juce::Image::SingleChannel, width, kPictureRows, true, juce::SoftwareImageType());
        {
            const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
            for (int x = 0; x < width; ++x)
            {
                const uint8_t* column = spectrum.data() + (size_t) (first + x) * kLogMelBands;
                for (int b = 0; b < kLogMelBands; ++b)
                    pixels.getPixelPointer (x, kPictureRows - 1 - b)[0] = levels[column[b]];
            }
        }
        pictures.push_back (std::move (picture));
    }
    return pictures;
}

void buildSpectrumPictures (SpectrumStrip& strip, const AnalysisResult* result, bool otherTake)
{
    const bool hasColumns = result != nullptr && result->spectrum->size() >= (size_t) kLogMelBands;
    const void* source = hasColumns ? result->spectrum.get() : nullptr;
    if (! otherTake && source == strip.picturesMadeFrom)
        return;

    strip.pictures.clear();
    if (hasColumns)
        strip.pictures = spectrumPicturesOf (*result->spectrum);
    strip.picturesMadeFrom = source;
    strip.picturesTakeId = result != nullptr ? result->id : 0;
}

bool measureLanes (LaneStrip& s, const AnalysisResult* r)
{
    s.pitchFrames.clear();
    s.pitchResiduals.clear();
    s.noteVibrato.clear();
    s.toneLane.clear();
    s.ringLane.clear();
    s.takeTone = -1.0;
    s.takeRing = -1.0;
    s.takeLadder = nanLadder();
    s.noteLadders.clear();
    if (r == nullptr)
        return false;

    // Pitch frames, and each note's residual and vibrato.
    const double frames = std::floor (r->duration / kLaneHop) + 2.0;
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
        if (harmonicsPerFrame)
            if (const double slope = harmonicSlope (harmonics.data() + i * kHarmonicsPerFrame, f0); ! std::isnan (slope))
                s.toneLane[offset + i] = (float) std::clamp ((slope + 24.0) / 18.0, 0.0, 1.0);
        if (columns > 0)
        {
            const double c = std::round (((double) i * kLaneHop + r->f0Start) / kLogMelHop);
            if (c >= 0.0 && c < (double) columns)
            {
                const uint8_t* column = spectrum.data() + (size_t) c * kLogMelBands;
                const double ratio = (1.0e-12 + meanPowerDb (column, bands.highFirst, bands.highLast))
                                     / (1.0e-12 + meanPowerDb (column, bands.lowFirst, bands.lowLast));
                s.ringLane[offset + i] = (float) std::clamp ((10.0 * std::log10 (ratio) + 30.0) / 25.0, 0.0, 1.0);
            }
        }
    }
    s.takeTone = meanOfFinite (s.toneLane);
    s.takeRing = meanOfFinite (s.ringLane);

    // Ladders.
    s.noteLadders.assign (r->notes.size(), nanLadder());
    const double hop = r->f0Hop;
    if (! harmonicsPerFrame || ! (hop > 0.0))
        return false;

    std::array<double, kLadderHarmonics> takeSums {};
    int laddered = 0;
    for (size_t n = 0; n < r->notes.size(); ++n)
    {
        const auto& note = r->notes[n];
        const double first = std::max (std::ceil ((note.start + kLadderTrimSeconds - r->f0Start) / hop), 0.0);
        const double last = std::floor ((note.start + note.duration - kLadderTrimSeconds - r->f0Start) / hop);
        std::array<double, kLadderHarmonics> sums {};
        int counted = 0;
        for (double f = first; f <= last && f < (double) count; ++f)
        {
            const uint8_t* bytes = harmonics.data() + (size_t) f * kHarmonicsPerFrame;
            if (*std::max_element (bytes, bytes + kHarmonicsPerFrame) < kLoudFrameByte)
                continue;
            for (int h = 0; h < kLadderHarmonics; ++h)
                sums[(size_t) h] += harmonicDb (bytes[h]);
            ++counted;
        }
        if (counted < kLadderMinFrames)
            continue;
        for (int h = 0; h < kLadderHarmonics; ++h)
        {
            s.noteLadders[n][(size_t) h] = (float) (sums[(size_t) h] / counted);
            takeSums[(size_t) h] += s.noteLadders[n][(size_t) h];
        }
        ++laddered;
    }
    if (laddered > 0)
        for (int h = 0; h < kLadderHarmonics; ++h)
            s.takeLadder[(size_t) h] = (float) (takeSums[(size_t) h] / laddered);
    return true;
}
} // namespace takepictures

void VelmoraVocalEditor::buildSpectrumPictures()
{
    const auto* result = spectrumStrip.analysis.get();
    const bool otherTake = result == nullptr || spectrumStrip.picturesTakeId == 0 || result->id != spectrumStrip.picturesTakeId;
    takepictures::buildSpectrumPictures (spectrumStrip, result, otherTake);
}

bool VelmoraVocalEditor::measureLanes()
{
    return takepictures::measureLanes (laneStrip, laneStrip.result.get());
}
