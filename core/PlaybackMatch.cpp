/*
 * Measures, block by block, how closely the input follows the captured take, and turns that into a
 * level for the correction signal. prepare() must have sized the tables before check() can compare
 * anything. check() feeds decaying sums, takes the best lag from them and publishes the results;
 * levelTarget() reads these, and nextLevel() limits how fast a level moves towards its target.
 */
#include "core/PlaybackMatch.h"

#include "core/TakeCapture.h"

#include <algorithm>
#include <cmath>

void PlaybackMatch::prepare (double newRate, int maxBlock)
{
    rate = newRate;
    // At 48 kHz this is 240 taps, so 481 lags. A rate of zero gives no taps, and check() then
    // compares nothing.
    matchTaps = newRate > 0.0 ? (int) std::lround (0.005 * newRate) : 0;

    const auto lags = (size_t) (2 * matchTaps + 1);
    const auto block = (size_t) std::max (maxBlock, 4096);

    matchAcc.assign (lags, 0.0);
    matchBlockCorr.assign (lags, 0.0);
    matchTake.assign (2 * (size_t) matchTaps + 2 + block, 0.0f);
    matchInput.assign (block, 0.0f);

    restart();
    matchNext = -1;
}

void PlaybackMatch::restart() noexcept
{
    std::fill (matchAcc.begin(), matchAcc.end(), 0.0);
    matchEnergyIn = matchEnergyTake = 0.0;
    matchRun = matchCount = 0;
}

void PlaybackMatch::countBadBlock (int n) noexcept
{
    // At 48 kHz with blocks of 480, the failure needs 15 bad blocks in the run and 25 compared
    // since the restart.
    matchRun += n;

    if (matchRun >= (int64_t) (0.15 * rate) && matchCount >= (int64_t) (0.25 * rate))
        matchFailed.store (true, std::memory_order_relaxed);
}

void PlaybackMatch::check (const float* const* inputs, int numInputs, const Block& block,
                           int64_t f, int n, const TakeCapture& take) noexcept
{
    if (! block.playing)
    {
        restart();
        matchNext = -1;
        return;
    }

    const int c = matchTaps;

    // The size tests skip a block larger than the tables, since nothing may be allocated here.
    // Returning leaves matchNext as it was, so once playback has moved on, the next compared block
    // restarts the sums.
    if (block.own || block.araComposed || take.chunkLength() <= 0 || numInputs < 1 || inputs == nullptr
        || block.listening || ! block.takeComplete || n <= 0
        || f < take.heardFrom() || f >= take.heardTo() || c <= 0
        || matchInput.size() < (size_t) n || matchTake.size() < (size_t) (n + 1 + 2 * c))
        return;

    const double sr = rate;

    // 1. A block that does not continue the last one starts the comparison anew.
    if (f != matchNext)
        restart();

    matchNext = f + n;
    matchCount += n;

    // 2. The input, mixed to mono.
    double energyInBlock = 0.0;

    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;

        for (int ch = 0; ch < numInputs; ++ch)
            sum += inputs[ch][i];

        const float mono = sum / (float) numInputs;
        matchInput[(size_t) i] = mono;
        energyInBlock += (double) mono * (double) mono;
    }

    // 3. The take from c samples before the block to c samples after it.
    take.copySamples (0, f - c, matchTake.data(), 2 * (int64_t) c + n);

    double energyTakeBlock = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double s = matchTake[(size_t) (c + i)];
        energyTakeBlock += s * s;
    }

    // 4.-6. Correlation per lag, decayed over about a quarter second.
    const double decay = std::exp (-(double) n / (0.25 * sr));
    const int step = std::max (1, (int) std::lround (sr / 22050.0));
    const int lags = 2 * c + 1;

    for (int k = 0; k < lags; ++k)
    {
        // The excerpt starts at f - c, so k = c lines up with f itself. With c = 240, k = 264
        // reads the take 24 samples earlier: the input is 0.5 ms late.
        const float* takeAt = matchTake.data() + (2 * c - k);
        double sum = 0.0;

        for (int i = 0; i < n; i += step)
            sum += (double) matchInput[(size_t) i] * (double) takeAt[i];

        // Scaling by step makes up for the skipped samples, so the sum compares with energies
        // taken over every sample.
        const double corr = (double) step * sum;
        matchAcc[(size_t) k] = decay * matchAcc[(size_t) k] + corr;
        matchBlockCorr[(size_t) k] = corr;
    }

    matchEnergyIn = decay * matchEnergyIn + energyInBlock;
    matchEnergyTake = decay * matchEnergyTake + energyTakeBlock;
    // Steady sound settles near 0.25 * sr times its mean square, so this stands for a mean square
    // of 1e-5, about -50 dB.
    const double threshold = 0.25 * sr * 1e-5;

    if (matchEnergyIn > threshold && matchEnergyTake > threshold)
    {
        // 7a. The best lag; ties keep no lag, else the first maximum.
        int best = c;

        for (int k = 0; k < lags; ++k)
            if (matchAcc[(size_t) k] > matchAcc[(size_t) best])
                best = k;

        // 7b. Its fraction from a parabola through the neighbours.
        double frac = 0.0;

        // An edge lag has only one neighbour and keeps a fraction of 0. Neighbours of 0.8 and 0.9
        // about a peak of 1.0 give d = -0.3 and a fraction of about 0.17, towards the larger one.
        if (best > 0 && best < 2 * c)
        {
            const double y0 = matchAcc[(size_t) best - 1];
            const double y1 = matchAcc[(size_t) best];
            const double y2 = matchAcc[(size_t) best + 1];
            const double d = y0 - 2.0 * y1 + y2;

            if (d < 0.0)
                frac = std::clamp (0.5 * (y0 - y2) / d, -0.5, 0.5);
        }

        const double value = matchAcc[(size_t) best] / std::sqrt (matchEnergyIn * matchEnergyTake);
        matchValue.store (value, std::memory_order_relaxed);
        matchLagMs.store (((double) (best - c) + frac) * 1000.0 / sr, std::memory_order_relaxed);

        // Below this the last level and lag are held, so a poor match does not disturb them. The
        // quotient is the gain: input at half the take's level gives 0.5, while value still comes
        // to 1.
        if (value > 0.9)
        {
            matchLevel.store (std::clamp (matchAcc[(size_t) best] / matchEnergyTake, 0.0, 8.0), std::memory_order_relaxed);
            matchLag.store ((double) (best - c) + frac, std::memory_order_relaxed);
        }

        // The silence tests come first and keep the division from a zero energy. The block is
        // judged at the lag of the accumulated sums, not at its own best one.
        const bool blockBad = energyInBlock <= 1e-9 || energyTakeBlock <= 1e-9
                           || matchBlockCorr[(size_t) best] / std::sqrt (energyTakeBlock * energyInBlock) < 0.92;

        // Both the decayed sums and this block must be poor to count; either one being good ends
        // the run. A value from 0.92 to 0.97 neither sets nor clears the failure.
        if (value < 0.92 && blockBad)
            countBadBlock (n);
        else
        {
            matchRun = 0;

            if (value > 0.97)
                matchFailed.store (false, std::memory_order_relaxed);
        }
    }
    else if (matchEnergyIn > 100.0 * threshold && matchEnergyTake < 0.01 * threshold)
    {
        // The DAW plays sound where the take is silent.
        matchValue.store (0.0, std::memory_order_relaxed);
        countBadBlock (n);
    }
}

float PlaybackMatch::levelTarget (bool plain) const noexcept
{
    if (plain)
        return 1.0f;

    if (matchFailed.load (std::memory_order_relaxed))
        return 0.0f;

    return (float) matchLevel.load (std::memory_order_relaxed);
}

float PlaybackMatch::nextLevel (float prev, float target, int n, double rate) noexcept
{
    if (rate <= 0.0)
        return target;

    // At 48 kHz a block of 480 moves at most 0.2 from 1 towards 0, so the fade takes five blocks.
    // The bounds below stop it at target without overshoot.
    const float step = (float) ((double) std::max ({ 1.0f, target, prev }) * (double) n / (0.05 * rate));
    return prev > target ? std::max (prev - step, target) : std::min (prev + step, target);
}
