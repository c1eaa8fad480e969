/*
 * Cuts a band-major log-mel into overlapping windows, runs the model call on each and joins the
 * kept rows into one output, then derives features and note numbers from it. ctxInChunks and
 * ctxShifted run a single grid through runGrid; ctxPhases goes through ctxStream, which averages
 * up to three shifted grids and hands each frame to a callback that writes it into a CtxOutput.
 * Input values pass through quantiseLogMel, and padding is kCtxSilence. ctxFeatures and
 * intendedPerFrame then read a finished CtxOutput, using the per-frame functions that a streaming
 * caller can use directly. No state is kept between calls.
 */
#include "analysis/CtxModel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace
{
constexpr size_t chunkFrames = kCtxChunk;
constexpr size_t hopFrames = kCtxHop;
constexpr size_t leadIn = kCtxLeadIn;
constexpr size_t bands = kCtxBands;
constexpr size_t pitchWidth = kPitchBins;
constexpr size_t noteWidth = kCtxNoteValues;
constexpr size_t intendedWidth = kCtxIntendedClasses;

// The zeros matter: ctxPhases writes rows only inside its range, so the rows outside it keep these
// values.
CtxOutput zeroOutput (size_t frames)
{
    CtxOutput out;
    out.frameCount = frames;
    out.pitch.assign (frames * pitchWidth, 0.0f);
    out.notes.assign (frames * noteWidth, 0.0f);
    out.intended.assign (frames * intendedWidth, 0.0f);
    return out;
}

// Nothing is bounds-checked here, so the caller must have sized both vectors for the rows it
// names.
void copyRow (const std::vector<float>& from, size_t fromRow, std::vector<float>& to, size_t toRow, size_t width)
{
    std::copy_n (from.begin() + static_cast<std::ptrdiff_t> (fromRow * width), width,
                 to.begin() + static_cast<std::ptrdiff_t> (toRow * width));
}

/*  One grid of windows over a virtual stretch of shift silent frames
    followed by the frames frames of logMel (band-major). Each virtual frame
    takes its heads from the window of its own chunk. perChunk chooses the
    progress rule: k / C after the k-th of C chunks, or the share of the
    virtual stretch covered so far. */
void runGrid (const CtxModelCall& model, const std::vector<float>& logMel, size_t frames, size_t shift,
              CtxOutput& out, const ProgressCall& progress, bool perChunk, const char* outputError)
{
    const size_t virtualFrames = shift + frames;
    if (virtualFrames == 0)
        return;

    // Rounded up so that a partial last chunk counts: 4000 virtual frames give (4000 + 1535) /
    // 1536 = 3 chunks, starting at 0, 1536 and 3072.
    const size_t chunks = (virtualFrames + hopFrames - 1) / hopFrames;
    std::vector<float> input (chunkFrames * bands);
    size_t done = 0;

    for (size_t g = 0; g < virtualFrames; g += hopFrames)
    {
        // The first chunk has nothing before it, so its window starts with it. The chunk at 1536
        // gets the window from 1280 to 3327: 256 frames of context before its kept rows and 2048 -
        // 256 - 1536 = 256 after them.
        const size_t w = g <= leadIn ? 0 : g - leadIn;

        for (size_t d = 0; d < chunkFrames; ++d)
        {
            float* row = input.data() + d * bands;
            const size_t u = w + d;

            // Both branches write the whole row, so the reused input buffer keeps nothing of the
            // previous window.
            if (u >= shift && u < virtualFrames)
            {
                const size_t t = u - shift;
                // The log-mel stores band after band, the window frame after frame, hence the
                // transposed index.
                for (size_t b = 0; b < bands; ++b)
                    row[b] = quantiseLogMel (logMel[b * frames + t]);
            }
            else
            {
                std::fill_n (row, bands, kCtxSilence);
            }
        }

        const auto heads = model (input);

        // Checked before any row is copied, since copyRow would read past the end of a shorter
        // head.
        if (heads.size() != 3 || heads[0].size() != chunkFrames * pitchWidth
            || heads[1].size() != chunkFrames * noteWidth || heads[2].size() != chunkFrames * intendedWidth)
            throw std::runtime_error (outputError);

        // The last chunk keeps only the frames that exist: of 4000 virtual frames, the chunk at
        // 3072 keeps 928.
        const size_t n = std::min (virtualFrames - g, hopFrames);
        for (size_t i = 0; i < n; ++i)
        {
            const size_t v = g + i;
            // Frames of the shift have no row in the output, whose row 0 is virtual frame shift.
            if (v < shift)
                continue;

            // g - w is the context in front of the chunk, 0 or 256, so the highest row read is 256
            // + 1535 = 1791, inside the window.
            const size_t source = g - w + i;
            const size_t target = v - shift;
            copyRow (heads[0], source, out.pitch, target, pitchWidth);
            copyRow (heads[1], source, out.notes, target, noteWidth);
            copyRow (heads[2], source, out.intended, target, intendedWidth);
        }

        ++done;
        if (progress)
        {
            if (perChunk)
                progress (static_cast<double> (done) / static_cast<double> (chunks));
            else
                progress (std::min (1.0, static_cast<double> (g + hopFrames)
                                             / static_cast<double> (std::max<size_t> (1, virtualFrames))));
        }
    }
}

// Bin i of the pitch grid in cents above 10 Hz.
double binCents (size_t bin) noexcept
{
    // Bins are 20 cents apart, five to a semitone. Bin 228 gives 4560 + 1997.38 = 6557.38, about 6
    // cents above 440 Hz, which lies at 1200 * log2 (44) = 6551.32.
    return 20.0 * static_cast<double> (bin) + 1997.379408437619;
}

// The strict comparison keeps the lowest index on a tie, so in intendedNoteOf class 0 wins against
// an equally strong note.
size_t argmax (const float* values, size_t count) noexcept
{
    size_t best = 0;
    for (size_t i = 1; i < count; ++i)
        if (values[i] > values[best])
            best = i;
    return best;
}
} // namespace

float quantiseLogMel (float value) noexcept
{
    // One step is 15 / 255, about 0.059. A value of 0 lands on 197.2, rounds to 197 and comes back
    // as about -0.012.
    double q = std::floor ((static_cast<double> (value) + 11.6) / 15.0 * 255.0 + 0.5);
    // NaN is tested first because the clamp would let it through; it becomes step 0, which
    // restores to the same -11.6 as kCtxSilence.
    q = std::isnan (q) ? 0.0 : std::clamp (q, 0.0, 255.0);
    return static_cast<float> (q) / 255.0f * 15.0f - 11.6f;
}

CtxOutput ctxInChunks (const CtxModelCall& model, const std::vector<float>& logMel, size_t frames,
                       const ProgressCall& progress)
{
    if (logMel.size() != bands * frames)
        throw std::runtime_error ("ctxInChunks: the log-mel is not 128 bands of the frames");

    auto out = zeroOutput (frames);
    runGrid (model, logMel, frames, 0, out, progress, true,
             "ctxInChunks: the model's outputs are not the three heads of a chunk");
    return out;
}

CtxOutput ctxShifted (const CtxModelCall& model, const std::vector<float>& logMel, size_t frames, size_t shift,
                      const ProgressCall& progress)
{
    if (logMel.size() != bands * frames)
        throw std::runtime_error ("ctxShifted: the log-mel is not 128 bands of the frames");

    auto out = zeroOutput (frames);
    runGrid (model, logMel, frames, shift, out, progress, false,
             "ctxShifted: the model's outputs are not the three heads of a chunk");
    return out;
}

int ctxPhaseCount (const char* text) noexcept
{
    if (text == nullptr)
        return 3;

    // A decimal integer conversion: leading blanks, an optional sign, digits;
    // anything else reads as 0.
    const char* p = text;
    while (*p != 0 && std::isspace (static_cast<unsigned char> (*p)) != 0)
        ++p;

    const char* end = p;
    while (*end != 0)
        ++end;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');

    long value = 0;
    // from_chars leaves value alone on failure, so both kinds of error set it here. A number too
    // large for long becomes the largest one, which the final clamp turns into 3, or into 1 after
    // a minus sign.
    const auto parsed = std::from_chars (p, end, value);
    if (parsed.ec == std::errc::result_out_of_range)
        value = std::numeric_limits<long>::max();
    else if (parsed.ec != std::errc())
        value = 0;

    if (negative)
        value = -value;

    // Text without a leading number counts as 0 and so gives one grid, unlike an unset variable,
    // which gives three. "2x" gives 2 and "7" gives 3.
    return static_cast<int> (std::clamp (value, 1L, 3L));
}

void ctxStream (const CtxModelCall& model, const std::vector<float>& logMel, size_t frames, size_t start, size_t end,
                int phases, const ProgressCall& progress, const CtxFrameCall& frame)
{
    if (logMel.size() != bands * frames)
        throw std::runtime_error ("ctxPhases: the log-mel is not 128 bands of the frames");
    if (start > end || end > frames)
        throw std::runtime_error ("ctxPhases: the range is not inside the take");

    // An empty range makes no model call and reports no progress.
    const size_t length = end - start;
    if (length == 0)
        return;

    // One grid's window under way; chunk is the virtual frame its kept rows begin at.
    struct Grid
    {
        size_t shift = 0, chunk = 0, window = 0;
        bool held = false;
        std::vector<std::vector<float>> heads;
    };

    // Limited here as well, because ctxStream can be called without going through ctxPhaseCount.
    const auto count = static_cast<size_t> (std::clamp (phases, 1, 3));
    std::vector<Grid> grids (count);
    size_t calls = 0;
    for (size_t p = 0; p < count; ++p)
    {
        // The shifts are thirds of the chunk hop whatever the number of grids.
        grids[p].shift = p * hopFrames / 3;
        // Counts each grid's chunks, rounded up, for the progress. A range of 3000 frames gives 2,
        // 3 and 3 chunks for the shifts 0, 512 and 1024, so 8 calls. Each shift is shorter than a
        // hop, so every grid starts in its chunk 0 and runs all the chunks counted.
        calls += (grids[p].shift + length + hopFrames - 1) / hopFrames;
    }

    std::vector<float> input (chunkFrames * bands);
    std::vector<float> pitch (pitchWidth), notes (noteWidth), intended (intendedWidth);
    const float scale = 1.0f / static_cast<float> (count);
    size_t made = 0;

    // The window of grid's chunk g (virtual frames), as runGrid builds it.
    auto run = [&] (Grid& grid, size_t g)
    {
        const size_t w = g <= leadIn ? 0 : g - leadIn;
        for (size_t d = 0; d < chunkFrames; ++d)
        {
            float* row = input.data() + d * bands;
            const size_t u = w + d;

            // Only [start, end) is fed to the model: frames of the take outside the range count as
            // silence even where a window reaches over them.
            if (u >= grid.shift && u < grid.shift + length)
            {
                const size_t t = start + u - grid.shift;
                for (size_t b = 0; b < bands; ++b)
                    row[b] = quantiseLogMel (logMel[b * frames + t]);
            }
            else
            {
                std::fill_n (row, bands, kCtxSilence);
            }
        }

        grid.heads = model (input);
        if (grid.heads.size() != 3 || grid.heads[0].size() != chunkFrames * pitchWidth
            || grid.heads[1].size() != chunkFrames * noteWidth || grid.heads[2].size() != chunkFrames * intendedWidth)
            throw std::runtime_error ("ctxShifted: the model's outputs are not the three heads of a chunk");

        grid.chunk = g;
        grid.window = w;
        // held tells a grid that has run its chunk 0 from one that has not run at all, since chunk
        // is 0 in both cases.
        grid.held = true;
        ++made;
        if (progress)
            progress (static_cast<double> (made) / static_cast<double> (calls));
    };

    // The first grid overwrites what the previous frame left in sum, so nothing needs clearing
    // between frames.
    auto gather = [] (const std::vector<float>& head, size_t row, size_t width, std::vector<float>& sum, bool first)
    {
        const float* from = head.data() + row * width;
        if (first)
            std::copy_n (from, width, sum.begin());
        else
            for (size_t i = 0; i < width; ++i)
                sum[i] += from[i];
    };

    for (size_t v = 0; v < length; ++v)
    {
        for (size_t p = 0; p < count; ++p)
        {
            auto& grid = grids[p];
            const size_t u = v + grid.shift;
            const size_t g = u / hopFrames * hopFrames;
            // u grows by one per frame, so a grid changes chunk once every 1536 frames and runs
            // each chunk once. The grid shifted by 512 changes at v = 1024, the one shifted by
            // 1024 at v = 512, so the seams of the grids never coincide.
            if (! grid.held || grid.chunk != g)
                run (grid, g);

            // The row counts from the window's start, not the chunk's: u = 1536 in the window from
            // 1280 is row 256.
            const size_t row = u - grid.window;
            gather (grid.heads[0], row, pitchWidth, pitch, p == 0);
            gather (grid.heads[1], row, noteWidth, notes, p == 0);
            gather (grid.heads[2], row, intendedWidth, intended, p == 0);
        }

        for (auto* values : { &pitch, &notes, &intended })
            for (auto& x : *values)
                x *= scale;

        // The pointers lead to buffers that the next frame overwrites, so the callback must copy
        // what it wants to keep.
        frame (start + v, pitch.data(), notes.data(), intended.data());
    }
}

CtxOutput ctxPhases (const CtxModelCall& model, const std::vector<float>& logMel, size_t frames, size_t start,
                     size_t end, const ProgressCall& progress)
{
    if (logMel.size() != bands * frames)
        throw std::runtime_error ("ctxPhases: the log-mel is not 128 bands of the frames");

    auto out = zeroOutput (frames);
    // ctxStream passes frame numbers of the whole take, so each row goes to its place without
    // subtracting start.
    const CtxFrameCall place = [&out] (size_t t, const float* pitch, const float* notes, const float* intended)
    {
        std::copy_n (pitch, pitchWidth, out.pitch.begin() + static_cast<std::ptrdiff_t> (t * pitchWidth));
        std::copy_n (notes, noteWidth, out.notes.begin() + static_cast<std::ptrdiff_t> (t * noteWidth));
        std::copy_n (intended, intendedWidth, out.intended.begin() + static_cast<std::ptrdiff_t> (t * intendedWidth));
    };

    ctxStream (model, logMel, frames, start, end, ctxPhaseCount (std::getenv ("VELMORA_CTX_PHASES")), progress, place);
    // ctxStream reports nothing for an empty range; this call makes the progress end at 1 in that
    // case too.
    if (progress)
        progress (1.0);
    return out;
}

std::pair<size_t, size_t> ctxRange (const PitchLine& line)
{
    const size_t frames = line.frames.size();
    if (frames == 0)
        return { 0, 0 };

    double loudest = 0.0;
    for (const auto& f : line.frames)
        loudest = std::max (loudest, f.rms);

    // The factor is -45 dB in amplitude: a loudest frame of 0.2 gives a threshold of about 0.0011.
    // The floor of 1e-5 stops an almost silent take from measuring its noise against itself.
    const double threshold = std::max (loudest * std::pow (10.0, -2.25), 1e-5);

    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i)
    {
        if (line.frames[i].rms > threshold)
        {
            first = std::min (first, i);
            last = i;
        }
    }

    // first still has its starting value when no frame passed the threshold; the whole take is
    // then kept.
    if (first == frames)
        return { 0, frames };

    // The range is half-open with 100 frames on either side: first 250 and last 900 of 2000 frames
    // give { 150, 1001 }. The test on first keeps the unsigned subtraction from wrapping.
    return { first <= 100 ? 0 : first - 100, std::min (last + 101, frames) };
}

int32_t intendedNoteOf (const float* intended) noexcept
{
    const auto k = argmax (intended, intendedWidth);
    // Class 40 is MIDI note 60; the result is 0 or lies between 21 and 108.
    return k == 0 ? 0 : static_cast<int32_t> (k) + 20;
}

std::vector<int32_t> intendedPerFrame (const CtxOutput& output)
{
    if (output.intended.size() < output.frameCount * intendedWidth)
        throw std::runtime_error ("intendedPerFrame: the intended head does not cover the frames");

    std::vector<int32_t> notes (output.frameCount, 0);

    for (size_t t = 0; t < output.frameCount; ++t)
        notes[t] = intendedNoteOf (output.intended.data() + t * intendedWidth);
    return notes;
}

float roundToHalf (float value) noexcept
{
    // Zero (of either sign) passes through the subnormal branch unchanged.
    if (! std::isfinite (value))
        return value;

    const double v = value;
    // Below 2^-14 half-precision values are evenly spaced by 2^-24, so scaling by 2^24 turns the
    // rounding into one to whole numbers.
    if (std::abs (v) < std::ldexp (1.0, -14))
        return static_cast<float> (std::nearbyint (std::ldexp (v, 24)) * std::ldexp (1.0, -24));

    int exponent = 0;
    const double factor = std::frexp (v, &exponent); // in [0.5, 1)
    // Keeps the 11 significant bits of half precision: 0.1 is 0.8 * 2^-3, 0.8 * 2048 = 1638.4
    // becomes 1638, and the result is about 0.099976. A factor that rounds up to 1 carries over
    // into the exponent.
    return static_cast<float> (std::ldexp (std::nearbyint (factor * 2048.0) / 2048.0, exponent));
}

void ctxFeatureRow (const float* pitch, const float* notes, const float* intended, float* row) noexcept
{
    const double midiOf440 = 1200.0 * std::log2 (44.0);

    const size_t peak = argmax (pitch, pitchWidth);
    const float peakValue = pitch[peak];

    double weighted = 0.0, total = 0.0;
    // The mean over up to nine bins around the peak, weighted by their values, places the pitch
    // between bins: 0.6 at the peak and 0.2 one bin above move it up by 5 cents. The bounds cut
    // the window at the ends of the grid.
    for (size_t i = peak >= 4 ? peak - 4 : 0; i <= std::min<size_t> (pitchWidth - 1, peak + 4); ++i)
    {
        weighted += binCents (i) * pitch[i];
        total += pitch[i];
    }
    // The floor avoids dividing by zero when the values are all 0; the peak is then below 0.3 and
    // the pitch goes unused.
    const double cents = weighted / std::max (total, 1e-9);
    const double sungMidi = (cents - midiOf440) / 100.0 + 69.0;

    // Class 0 is left out, so this is the strongest note even in a frame where no note leads;
    // row[6] carries class 0 separately.
    const size_t best = 1 + argmax (intended + 1, intendedWidth - 1);
    const float intendedPeak = intended[best];
    const double intendedMidi = static_cast<double> (best) + 20.0;

    double offset = 0.0;
    // Sung 59.4 against intended 60 gives 0.6 / 12 = 0.05, and the clamp limits the result to
    // -0.5..0.5. A weak peak on either side leaves 0, the same as a perfect match; rows 0 and 5
    // tell the two apart.
    if (peakValue >= 0.3f && intendedPeak >= 0.3f)
        offset = std::clamp (intendedMidi - sungMidi, -6.0, 6.0) / 12.0;

    row[0] = peakValue;
    row[1] = notes[0];
    row[2] = notes[1];
    row[3] = notes[2];
    row[4] = static_cast<float> (offset);
    row[5] = intendedPeak;
    row[6] = intended[0];

    for (int i = 0; i < kCtxFeatures; ++i)
        row[i] = roundToHalf (row[i]);
}

std::vector<float> ctxFeatures (const CtxOutput& output)
{
    const size_t frames = output.frameCount;
    std::vector<float> features (frames * kCtxFeatures, 0.0f);

    if (output.pitch.size() < frames * pitchWidth || output.notes.size() < frames * noteWidth
        || output.intended.size() < frames * intendedWidth)
        throw std::runtime_error ("ctxFeatures: the heads do not cover the frames");

    for (size_t t = 0; t < frames; ++t)
        ctxFeatureRow (output.pitch.data() + t * pitchWidth, output.notes.data() + t * noteWidth,
                       output.intended.data() + t * intendedWidth, features.data() + t * kCtxFeatures);

    return features;
}

void voteIntendedPitch (std::vector<Note>& notes, const std::vector<int32_t>& intended, double hop)
{
    // Written as a negation so that a NaN hop is refused too; the notes then stay as they are.
    if (! (hop > 0.0) || ! std::isfinite (hop))
        return;

    const double frames = static_cast<double> (intended.size());

    for (auto& note : notes)
    {
        // Rounded to nearest, ties to even; bounds are kept in double so that
        // absurd times cannot overflow the conversion.
        const double a = std::nearbyint (note.start / hop);
        const double e = std::nearbyint ((note.start + note.duration) / hop);
        if (std::isnan (a) || std::isnan (e))
            continue;

        const double from = std::clamp (a, 0.0, frames);
        // At least one frame votes, even for a note shorter than a hop. With a hop of 0.01, a
        // start of 0.5 and a duration of 0.2, frames 50 to 69 vote. A note beyond the last frame
        // gets an empty range and keeps its pitch.
        const double to = std::clamp (std::max (a + 1.0, e), 0.0, frames);

        std::array<int, 110> votes {};
        bool any = false;
        for (auto f = static_cast<size_t> (from); f < static_cast<size_t> (to); ++f)
        {
            const auto value = intended[f];
            // Frames without an intended note cast no vote, and the bounds keep the index inside
            // the array.
            if (value >= 1 && value <= 109)
            {
                ++votes[static_cast<size_t> (value)];
                any = true;
            }
        }

        if (any)
        {
            size_t best = 1;
            for (size_t v = 2; v < votes.size(); ++v)
                if (votes[v] > votes[best])
                    best = v;
            note.midiNote = static_cast<int32_t> (best);
        }
    }
}
