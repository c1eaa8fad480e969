#include <benchmark/benchmark.h>

#include "retune/PiecePlan.h"
#include "retune/Retuned.h"
#include "retune/ScaleCache.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr size_t kTenMinutes = 60000; // frames of 10 ms
constexpr double kRate = 44100.0;
constexpr double kSpf = 0.01 * kRate;

// Ten minutes of singing: 2 s phrases with 0.5 s rests, every phrase
// edited (changed frames in its middle), a level change on every fourth.
struct EditedTake
{
    std::vector<double> sungHz = std::vector<double> (kTenMinutes, 0.0);
    std::vector<double> targetHz = std::vector<double> (kTenMinutes, 0.0);
    std::vector<char> changed = std::vector<char> (kTenMinutes, 0);
    std::vector<double> vibratoKeep = std::vector<double> (kTenMinutes, 1.0);
    std::vector<double> formantShift = std::vector<double> (kTenMinutes, 0.0);
    std::vector<double> gainDb = std::vector<double> (kTenMinutes, 0.0);
    std::vector<uint8_t> moved;
    std::shared_ptr<std::vector<float>> stretched = std::make_shared<std::vector<float>> ((size_t) (kTenMinutes * kSpf));

    EditedTake()
    {
        for (size_t phrase = 0; phrase * 250 + 200 <= kTenMinutes; ++phrase)
        {
            const auto s = phrase * 250;
            for (auto i = s; i < s + 200; ++i)
            {
                sungHz[i] = 220.0;
                targetHz[i] = 233.0;
                gainDb[i] = phrase % 4 == 0 ? -1.5 : 0.0;
            }
            changed[s + 100] = 1;
        }
        for (size_t i = 0; i < stretched->size(); ++i)
            (*stretched)[i] = (float) std::sin (0.05 * (double) i);
    }

    PlanInputs inputs() const { return { sungHz, targetHz, changed, vibratoKeep, formantShift, gainDb, moved }; }
};

const EditedTake& take()
{
    static const EditedTake t;
    return t;
}
} // namespace

// Planning ten minutes with an edit on every phrase (240 pieces).
static void planTenMinutes (benchmark::State& state)
{
    take();
    for (auto _ : state)
        benchmark::DoNotOptimize (planPieces (take().inputs(), nullptr));
}
BENCHMARK (planTenMinutes)->Unit (benchmark::kMicrosecond);

// The key of a 30 s stereo piece: four channels of 1.3 M samples.
static void keyOfThirtySecondsStereo (benchmark::State& state)
{
    const auto& s = *take().stretched;
    const PieceChannels channels { &s, &s, &s, &s };
    for (auto _ : state)
        benchmark::DoNotOptimize (pieceKey (channels, 0, (int64_t) (30.0 * kRate)));
}
BENCHMARK (keyOfThirtySecondsStereo)->Unit (benchmark::kMillisecond);

// Reuse of every piece of the ten minutes in the next job: while the
// stretched channel is the same object (no hashing), and when it is a new
// object every job (every piece hashed).
static void reuseTenMinutes (benchmark::State& state)
{
    const auto& t = take();
    const std::shared_ptr<const std::vector<float>> objects[2] = {
        t.stretched, state.range (0) != 0 ? t.stretched : std::make_shared<std::vector<float>> (*t.stretched)
    };
    const PieceChannels channels { t.stretched.get(), t.stretched.get() };
    auto plan = planPieces (t.inputs(), nullptr);
    std::vector<Retuned::PiecePtr> rendered;
    for (auto& p : plan)
    {
        const auto [s, e] = pieceSampleRange (p, kSpf, t.stretched->size());
        p.key = pieceKey (channels, s, e);
        rendered.push_back (std::make_shared<Retuned::Piece>());
    }
    PieceCache cache;
    cache.replace (plan, rendered);

    size_t job = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto next = planPieces (t.inputs(), nullptr);
        state.ResumeTiming();
        cache.reuse (next, rendered, objects[++job % 2], channels, false, kSpf);
        benchmark::DoNotOptimize (rendered.data());
    }
}
BENCHMARK (reuseTenMinutes)->ArgName ("sameObject")->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond);

// A partial publish of 240 pieces over a previous result of 240 pieces.
static void publishPartial (benchmark::State& state)
{
    const auto plan = planPieces (take().inputs(), nullptr);
    std::vector<Retuned::PiecePtr> rendered (plan.size());
    Retuned base, last;
    for (size_t k = 0; k < plan.size(); ++k)
    {
        auto piece = std::make_shared<Retuned::Piece>();
        piece->start = std::llround ((double) plan[k].start * kSpf);
        piece->left.resize (10);
        last.pieces.push_back (piece);
        if (k % 2 == 0)
            rendered[k] = piece;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (assembleRetuned (PublishKind::partial, base, plan, rendered, kSpf, &last));
}
BENCHMARK (publishPartial)->Unit (benchmark::kMicrosecond);

// A lookup that finds its entry last among 1000 full entries.
static void scaleCacheHitInAFullCache (benchmark::State& state)
{
    const auto cache = std::make_shared<Retuner::ScaleCache>();
    const std::vector<double> pitch (200, 220.0);
    const std::vector<uint8_t> flags (200, 0); // nothing flagged: a cheap computation to fill with
    for (uint64_t key = 1; key <= 1000; ++key)
        Retuner::ScaleCache::find (cache, 0, 200, pitch, flags, take().stretched->data(), 1000, kRate, key, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize (
            Retuner::ScaleCache::find (cache, 0, 200, pitch, flags, take().stretched->data(), 1000, kRate, 1000, nullptr));
}
BENCHMARK (scaleCacheHitInAFullCache)->Unit (benchmark::kMicrosecond);
