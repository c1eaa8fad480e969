/*
 * Checks the sample a mix voice yields at a timeline position against values worked out by hand.
 * The position is moved back by the delay and the wander, the spans and their fades give the level
 * there, and the take plus the render's correction is scaled by that level and the gain. The
 * caller keeps the piece and span cursors and passes them to each call, and the sample must not
 * depend on where they stood before.
 */
#include "retune/MixVoice.h"

#include "retune/Retuned.h"

#include "core/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr int64_t takeLength = 1000;
constexpr int64_t stretchedLength = 900;
constexpr float pieceValue = 0.5f;

// The unstretched take: its own value at every index, so a test sees which
// sample was read.
float dryAt (int64_t x) { return x >= 0 && x < takeLength ? 0.001f * (float) x : 0.0f; }

// A render whose difference is 0.5 on [100, 150). The stretched channel is
// shorter than the take and holds a value the voice must never play.
std::shared_ptr<Retuned> makeRender()
{
    auto r = makeRetuned();
    r->sampleRate = 44100.0;
    r->take = std::make_shared<std::vector<float>>();

    for (int64_t x = 0; x < takeLength; ++x)
        r->take->push_back (dryAt (x));

    // Only the length of this channel may matter, as the end of the timeline. Were it played, -7
    // at gain 0.5 would give -3.5, far from any expected value.
    r->stretched = std::make_shared<std::vector<float>> ((size_t) stretchedLength, -7.0f);

    auto piece = std::make_shared<Retuned::Piece>();
    piece->start = 100;
    piece->left.assign (50, pieceValue);
    r->pieces.push_back (piece);
    return r;
}

MixVoice makeVoice()
{
    MixVoice v;
    v.result = makeRender();
    // Spans are half open and in rising order. The gaps are wider than two fades of 10, so fades
    // never overlap. The last span runs across the stretched end at 900.
    v.spans = { { 100, 160 }, { 200, 300 }, { 500, 600 }, { 880, 950 } };
    v.gain = 0.5f;
    v.gainIgnoringSolo = 1.0f;
    // The pan values differ from both gains and appear in no expected value, so a sample that had
    // been panned would fail.
    v.panLeft = 0.3f;
    v.panRight = 0.9f;
    v.fade = 10;
    return v;
}

// Starting both cursors at 0 gives the reference that the cursor test compares with.
float sampleWithFreshCursors (const MixVoice& v, int64_t x, bool ignoreSolo = false)
{
    size_t pieceCursor = 0, spanCursor = 0;
    return v.sampleAt (x, pieceCursor, spanCursor, ignoreSolo);
}
} // namespace

TEST (MixVoice, FollowsSpansFadesDelayGainAndWander)
{
    struct Case
    {
        const char* what;
        int64_t x;
        float expected;
        int64_t delay = 0;
        std::vector<float> wander = {};
        double samplesPerFrame = 0.0;
        bool ignoreSolo = false;
    };

    // The fade is linear: 195 is 5 of 10 samples into the fade from 190, so its level is 0.5. The
    // delay acts before the spans are looked up: 225 delayed by 30 is judged at 195. Wander is
    // read at x / samplesPerFrame: 250 / 100 = 2.5 lies midway between 2 and 6, which delays by 4
    // and reads 246. At 260 / 100 = 2.6 a curve of two values has ended, so its last value, 3,
    // holds and 257 is read.
    const Case cases[] = {
        { "inside a span: full level", 250, 0.5f * dryAt (250) },
        { "first sample of a span", 200, 0.5f * dryAt (200) },
        { "half way into the fade in", 195, 0.5f * 0.5f * dryAt (195) },
        { "start of the fade in", 190, 0.0f },
        { "before the fade", 150 + 30, 0.0f },
        { "last sample of a span", 299, 0.5f * dryAt (299) },
        { "half way out of the fade", 305, 0.5f * 0.5f * dryAt (305) },
        { "end of the fade out", 310, 0.0f },
        { "between spans", 400, 0.0f },
        { "correction added to the take", 120, 0.5f * (pieceValue + dryAt (120)) },
        { "gain ignoring solo", 250, 1.0f * dryAt (250), 0, {}, 0.0, true },
        { "delayed by 30", 280, 0.5f * dryAt (250), 30 },
        { "delay beyond x", 20, 0.0f, 21 },
        { "delay pushing into a fade", 225, 0.5f * 0.5f * dryAt (195), 30 },
        { "past the stretched timeline", 905, 0.0f },
        { "inside the stretched timeline", 890, 0.5f * dryAt (890) },
        { "wander 2.25 delays by 2 and blends 25 % of the previous sample", 252,
          0.5f * (dryAt (250) + (dryAt (249) - dryAt (250)) * 0.25f), 0, { 2.25f, 2.25f, 2.25f }, 441.0 },
        { "wander interpolated between frames", 250, 0.5f * dryAt (246), 0, { 0.0f, 0.0f, 2.0f, 6.0f }, 100.0 },
        { "wander past its curve keeps the last value", 260, 0.5f * dryAt (257), 0, { 1.0f, 3.0f }, 100.0 },
        { "wander together with the delay", 290, 0.5f * dryAt (250), 30, { 10.0f }, 441.0 },
        { "wander ignored without samples per frame", 250, 0.5f * dryAt (250), 0, { 5.0f }, 0.0 },
    };

    for (const auto& c : cases)
    {
        auto v = makeVoice();
        v.delay = c.delay;
        v.samplesPerFrame = c.samplesPerFrame;

        if (! c.wander.empty())
            v.wander = std::make_shared<const std::vector<float>> (c.wander);

        EXPECT_NEAR (sampleWithFreshCursors (v, c.x, c.ignoreSolo), c.expected, 1e-6f) << c.what;
    }
}

TEST (MixVoice, IsSilentWithoutRenderAudioOrSpans)
{
    auto noResult = makeVoice();
    noResult.result = nullptr;
    EXPECT_EQ (sampleWithFreshCursors (noResult, 250), 0.0f);

    auto noAudio = makeVoice();
    auto emptyRender = makeRetuned();
    // The pieces alone must not sound. Position 120 lies in both the piece and a span, so playing
    // the correction without a take would give 0.25.
    emptyRender->pieces = noAudio.result->pieces;
    noAudio.result = emptyRender;
    EXPECT_EQ (sampleWithFreshCursors (noAudio, 120), 0.0f);

    auto noSpans = makeVoice();
    noSpans.spans.clear();
    EXPECT_EQ (sampleWithFreshCursors (noSpans, 250), 0.0f);

    // Without a stretched channel the unstretched take is both timeline and dry audio.
    auto takeOnly = makeVoice();
    // Changes a copy, which shares the take and pieces with the first render. Position 920 is past
    // the stretched 900 but inside the take, so it sounds only if the take sets the timeline.
    auto render = std::make_shared<Retuned> (*takeOnly.result);
    render->stretched = nullptr;
    takeOnly.result = render;
    EXPECT_NEAR (sampleWithFreshCursors (takeOnly, 920), 0.5f * dryAt (920), 1e-6f);
}

TEST (MixVoice, CursorsWalkForwardAndRecoverFromJumps)
{
    auto v = makeVoice();
    // The curve changes by at most 1.75 over 250 samples, so the position read never steps back
    // while x rises. The check on the span cursor relies on this.
    v.wander = std::make_shared<const std::vector<float>> (std::vector<float> { 0.5f, 1.5f, 0.25f, 2.0f });
    v.samplesPerFrame = 250.0;

    size_t pieceCursor = 0, spanCursor = 0;
    size_t lastSpanCursor = 0;

    for (int64_t x = 0; x < 1000; ++x)
    {
        ASSERT_NEAR (v.sampleAt (x, pieceCursor, spanCursor, false), sampleWithFreshCursors (v, x), 1e-7f) << x;
        EXPECT_GE (spanCursor, lastSpanCursor) << "the span cursor only moves forward while x rises";
        lastSpanCursor = spanCursor;
    }

    // The same cursors carry over from jump to jump, so each search starts from a stale place,
    // ahead or behind, including one step back from 555 to 554.
    for (int64_t x : { 130, 990, 105, 295, 0, 555, 554, 890, 120 })
        ASSERT_NEAR (v.sampleAt (x, pieceCursor, spanCursor, false), sampleWithFreshCursors (v, x), 1e-7f) << "jump to " << x;

    // Both cursors are far beyond the one piece and four spans, so they must be brought into range
    // before use. The span cursor ends at 1, the span from 200 to 300.
    size_t badSpan = 99, badPiece = 99;
    EXPECT_NEAR (v.sampleAt (250, badPiece, badSpan, false), sampleWithFreshCursors (v, 250), 1e-7f);
    EXPECT_EQ (badSpan, 1u);
}

TEST (MixVoice, SamplingAllocatesNothing)
{
    auto v = makeVoice();
    v.wander = std::make_shared<const std::vector<float>> (std::vector<float> { 2.25f, 1.0f });
    v.samplesPerFrame = 441.0;
    size_t pieceCursor = 0, spanCursor = 0;
    float sum = 0.0f;

    // The voice and its curve allocate, so they are built before counting starts, and the loop
    // holds no assertions that might allocate too.
    AllocationCounter::Scope scope;

    for (int64_t x = 0; x < 1000; ++x)
        sum += v.sampleAt (x, pieceCursor, spanCursor, x % 2 == 0);

    // A jump back from 999 makes the cursors recover, which must not allocate either.
    sum += v.sampleAt (10, pieceCursor, spanCursor, false);
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_NE (sum, 0.0f);
}
