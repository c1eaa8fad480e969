// The model settings' readers: the bytes as a model's settings file, read
// as decode settings, a breath gate and split weights; what reads is used
// on a small fixed take, as the analysis would use it.

#include "../FuzzTargets.h"
#include "FuzzScratch.h"
#include "analysis/BreathDetection.h"
#include "analysis/LearnedNoteDecoding.h"
#include "analysis/ModelConfig.h"

namespace
{
/** Three seconds of 10-ms frames: three sung notes (220, 247 and 262 Hz)
    with the segmenter's onset, offset and inside columns, six onset peaks
    (enough for the adaptive threshold's quantile), and a breath after the
    last note. */
struct FixedTake
{
    PitchLine line;
    std::vector<float> notes;  // onset, offset, inside per frame
    std::vector<float> breath; // one per frame

    FixedTake()
    {
        constexpr int frames = 300;
        struct Sung { int from, to; double hz; };
        const Sung sung[] = { { 20, 95, 220.0 }, { 100, 195, 246.9 }, { 200, 280, 261.6 } };
        const std::pair<int, float> onsets[] = { { 20, 0.9f }, { 60, 0.3f }, { 100, 0.8f }, { 140, 0.25f }, { 200, 0.95f }, { 240, 0.2f } };

        notes.assign (3 * frames, 0.01f);
        breath.assign (frames, 0.05f);
        for (int f = 0; f < frames; ++f)
        {
            PitchFrame frame { 0.01 * f, 0.0, 0.0, 0.001 };
            for (const auto& s : sung)
                if (f >= s.from && f < s.to)
                {
                    frame = { 0.01 * f, s.hz, 0.9, 0.1 };
                    notes[(size_t) (3 * f + 2)] = 0.9f;
                }
            line.frames.write().push_back (frame);
            if (f >= 283 && f < 297)
                breath[(size_t) f] = 0.9f;
        }
        for (const auto& [f, height] : onsets)
        {
            notes[(size_t) (3 * f)] = height;
            notes[(size_t) (3 * (f - 1))] = notes[(size_t) (3 * (f + 1))] = height / 2.0f;
        }
        for (const auto& s : sung)
            notes[(size_t) (3 * (s.to - 1) + 1)] = 0.8f;
    }
};
} // namespace

int fuzzModelConfig (const uint8_t* data, size_t size)
{
    static const FixedTake take;
    const auto file = fuzzscratch::fileWith ("model.json", data, size);

    DecodeConfig decode;
    if (readDecodeConfig (file, decode))
    {
        decodeLearned (take.notes, take.line, decode);
        decodeLearned (take.notes, take.line, scaleDecodeConfig (decode, 0.8)); // a re-decode at a higher sensitivity
    }
    BreathGate gate;
    if (readGateConfig (file, gate))
        decodeBreaths (take.breath, take.line, gate);
    int gpuWeight = 0, cpuWeight = 0;
    readSplitConfig (file, gpuWeight, cpuWeight);
    return 0;
}
