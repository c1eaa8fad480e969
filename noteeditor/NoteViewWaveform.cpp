#include "noteeditor/NoteView.h"

#include <algorithm>
#include <cmath>

// The waveform behind the roll: one column of the take's min/max summary
// per pixel, scaled by the edits' level line, kept as a path until the
// view, the size or the level line change.

namespace
{
constexpr int blockSizes[] = { 8, 64, 512 };

/** The coarsest summary level whose block does not exceed the samples a
    pixel covers, the finest one when none does; levels without data are
    passed over. -1 when every level is empty. */
int levelFor (const AnalysisResult& take, double samplesPerPixel)
{
    int chosen = -1;
    for (int level = 0; level < 3; ++level)
        if (take.peaks[(size_t) level]->size() >= 2 && (chosen < 0 || blockSizes[level] <= samplesPerPixel))
            chosen = level;
    return chosen;
}
} // namespace

void NoteView::buildWaveform (int width, int height)
{
    ++waveformBuilds;
    waveform.clear();
    if (width < keyboardWidth + 1 || analysis == nullptr || ! (analysis->peaksSampleRate > 0.0))
        return;

    const auto& take = *analysis;
    const int level = levelFor (take, take.peaksSampleRate / view.pixelsPerSecond);
    if (level < 0)
        return;

    const auto& pairs = *take.peaks[(size_t) level];
    const auto blocks = (int64_t) (pairs.size() / 2);
    const double blocksPerSecond = take.peaksSampleRate / blockSizes[level];
    const double offset = take.startTime;
    const float centre = rulerHeight + (height - rulerHeight) / 2.0f;
    const float scale = 0.42f * (float) (height - rulerHeight);
    const bool mapped = ! timeMap.knots.empty();
    const auto sung = [&] (double edited) { return mapped ? timeMap.sungTime (edited) : edited; };

    // One (x, min, max) per column inside the take; a run of them makes one closed shape.
    struct Column
    {
        float x, low, high;
    };
    std::vector<Column> run;
    run.reserve ((size_t) (width - keyboardWidth));
    const auto closeRun = [&]
    {
        if (run.empty())
            return;
        waveform.startNewSubPath (run.front().x, centre - scale * run.front().high);
        for (size_t i = 1; i < run.size(); ++i)
            waveform.lineTo (run[i].x, centre - scale * run[i].high);
        for (size_t i = run.size(); i-- > 0;)
            waveform.lineTo (run[i].x, centre - scale * run[i].low);
        waveform.closeSubPath();
        run.clear();
    };

    for (int x = keyboardWidth; x < width; ++x)
    {
        const double from = xToTime (x) - offset, to = xToTime (x + 1) - offset;
        const double first = std::floor (sung (from) * blocksPerSecond);
        const double end = std::ceil (sung (to) * blocksPerSecond);
        if (! (end > 0.0) || ! (first < (double) blocks))
        {
            closeRun(); // outside the take: nothing to draw
            continue;
        }
        const auto a = (int64_t) std::max (0.0, first);
        const auto b = std::max (a + 1, (int64_t) std::min ((double) blocks, end));
        float low = pairs[(size_t) (2 * a)], high = pairs[(size_t) (2 * a + 1)];
        for (int64_t k = a + 1; k < b; ++k)
        {
            low = std::min (low, pairs[(size_t) (2 * k)]);
            high = std::max (high, pairs[(size_t) (2 * k + 1)]);
        }

        if (! levelLine.empty())
        {
            const double frame = std::round ((from + to) * 0.5 / 0.01);
            if (frame >= 0.0 && frame < (double) levelLine.size())
                if (const float gain = levelLine[(size_t) frame]; ! juce::exactlyEqual (gain, 0.0f))
                {
                    const float factor = std::pow (10.0f, gain / 20.0f);
                    low *= factor;
                    high *= factor;
                }
        }
        run.push_back ({ (float) x, low, high });
    }
    closeRun();
}
