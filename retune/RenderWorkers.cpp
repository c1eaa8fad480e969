/*  The render phase of a Retuner job: the pieces that have no result yet
    are rendered by the Retuner's pool workers (and by the Retuner thread
    when no worker gets a pool thread), nearest the playhead first; inside a
    piece the resynthesis hands its frames out through renderFrames, so that
    idle threads help with the most urgent piece.

    Design notes
    - A phase's data (RenderPhase) lives on the Retuner thread's stack.
      Workers reach it only while counted in `running` of its open Gate,
      which each worker job holds by shared pointer; the thread closes the
      gate and waits for `running` to fall to 0 before the data goes. A
      worker the pool starts later sees the closed gate and leaves.
    - Render slots (activeRenders) bound how many of the Retuner's pool
      workers render at once: workerCount, half of it while the host plays.
      The Retuner thread and nested renders take none.
    - Frames go out in blocks of 4. Every 5 ms a thread in a share looks
      for a more urgent share, or a piece starting within 2 s of the
      playhead, and serves that first (on the same thread, nested).
    - A post cancels the phase: unstarted pieces are skipped, running ones
      finish. Closing also fails the frames of running pieces, so a closing
      Retuner never waits for a long piece.
    - Memory: a piece in flight holds about 45 bytes per sample of it (its
      working series, pooled per thread for the piece, and its output);
      the frame work of a piece holds a block of frames at a time. What
      stays after a job is its pieces (a float per sample of each channel)
      and the per-take caches; the Retuner thread hands the freed heap
      pages back to the system when a job ends and none waits.
    - A frame that throws fails its share; the piece's renderer throws and
      the piece is lost alone (players hear the take there).

    Threads
    - renderPieces: the Retuner thread. renderWorker: pool threads.
      nextPiece, renderPiece, helpShare, workShare, shareFrames: any thread
      inside the phase (a worker, the Retuner thread, or a helper nested in
      a share).
    - Locks, never nested: the gate mutex (`open`, `running`), the claim
      mutex (`claimed`), the results mutex (the result slots and the
      partial publishes), shareMutex (`shares`, shareWake), jobMutex (the
      cancel check). */

#include "retune/Retuner.h"
#include "retune/FormantCurve.h"
#include "retune/PiecePlan.h"
#include "retune/ScaleCache.h"
#include "retune/SingSpan.h"
#include "retune/WorkingSeries.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

/** A piece's frames open for help. */
struct Retuner::Share
{
    std::atomic<size_t> next { 0 };      // next frame to hand out
    std::atomic<size_t> remaining { 0 }; // frames not finished yet
    std::atomic<bool> failed { false };  // a frame threw (or the Retuner closes): skip the rest
    size_t count = 0;                    // frames in all
    const std::function<void (size_t)>* frame = nullptr; // alive until remaining is 0
    double startSeconds = 0.0, endSeconds = 0.0;          // the piece's span, output time
};

/** The way into a phase for its pool workers. */
struct Retuner::Gate
{
    std::mutex mutex;
    bool open = true;
    int32_t running = 0; // workers inside the phase
};

/** One render phase's data; alive on the Retuner thread's stack until no
    worker is inside its gate. */
struct Retuner::RenderPhase
{
    RenderPhase (const PreparedJob& preparedJob, std::vector<PlannedPiece>& planned,
                 std::vector<Retuned::PiecePtr>& slots)
        : job (preparedJob), plan (planned), rendered (slots), samplesPerFrame (0.01 * preparedJob.sampleRate)
    {
        for (size_t k = 0; k < plan.size(); ++k)
            if (rendered[k] == nullptr)
                list.push_back (k);
        claimed.assign (list.size(), 0);
    }

    const PreparedJob& job;
    std::vector<PlannedPiece>& plan;          // a renderer writes only its claimed piece's key
    std::vector<Retuned::PiecePtr>& rendered; // the result slots; resultsMutex
    const double samplesPerFrame;

    std::vector<size_t> list; // plan indices without a result, plan order
    std::vector<char> claimed; // claimMutex
    std::mutex claimMutex;
    std::atomic<size_t> done { 0 }; // pieces of the list rendered or skipped
    std::atomic<bool> cancel { false };
    std::mutex resultsMutex;
    juce::WaitableEvent doneEvent; // signalled after every piece

    bool finished() const noexcept { return done.load() >= list.size(); }
};

namespace
{
constexpr size_t frameBlock = 4;          // frames handed out at a time
constexpr double urgencyCheckMs = 5.0;    // a share looks for more urgent work this often
constexpr double nestedPieceSeconds = 2.0; // pieces starting this near the playhead come first
constexpr double aloneAfterMs = 300.0;    // the Retuner thread renders pieces when no worker runs by then
constexpr double publishEveryMs = 80.0;
constexpr double behindPlayhead = 1.0e6;

// The span of the piece this thread renders, and when it last looked for more urgent work.
thread_local double pieceStartSeconds = 0.0;
thread_local double pieceEndSeconds = 0.0;
thread_local double lastUrgencyCheckMs = 0.0;

double nowMs() noexcept { return juce::Time::getMillisecondCounterHiRes(); }

/** The thread's piece span for the life of a render. */
class PieceSpanScope
{
public:
    PieceSpanScope (double start, double end) noexcept : savedStart (pieceStartSeconds), savedEnd (pieceEndSeconds)
    {
        pieceStartSeconds = start;
        pieceEndSeconds = end;
    }
    ~PieceSpanScope()
    {
        pieceStartSeconds = savedStart;
        pieceEndSeconds = savedEnd;
    }

private:
    const double savedStart, savedEnd;
};

/** A render slot of a pool worker, given back when it goes. */
class RenderSlot
{
public:
    explicit RenderSlot (std::atomic<int32_t>& slots) noexcept : active (slots) {}
    ~RenderSlot() { active.fetch_sub (1); }

private:
    std::atomic<int32_t>& active;
};

/** True when one 0.25 s block of [s, e) holds a clear side signal. */
bool soundsStereo (const std::vector<float>& left, const std::vector<float>& right, int64_t s, int64_t e,
                   double sampleRate)
{
    const auto block = std::max<int64_t> (1, (int64_t) (0.25 * sampleRate));
    const auto end = std::min<int64_t> (e, (int64_t) std::min (left.size(), right.size()));
    for (int64_t i = s; i < end; i += block)
    {
        double mid = 0.0, side = 0.0;
        for (int64_t j = i; j < std::min (i + block, end); ++j)
        {
            const double l = left[(size_t) j], r = right[(size_t) j];
            mid += 0.25 * (l + r) * (l + r);
            side += 0.25 * (l - r) * (l - r);
        }
        if (mid > (double) block * 1e-9 && side / mid > 0.001)
            return true;
    }
    return false;
}

/** Turns the re-sung span into its difference from the unstretched channel
    at the same samples, in place; non-finite values become 0. */
void toDifference (std::vector<float>& sung, const std::vector<float>& unstretched, int64_t s)
{
    for (size_t i = 0; i < sung.size(); ++i)
    {
        const auto at = (size_t) s + i;
        const float d = sung[i] - (at < unstretched.size() ? unstretched[at] : 0.0f);
        sung[i] = std::isfinite (d) ? d : 0.0f;
    }
}
} // namespace

double Retuner::urgencyOf (double a, double b, double p) noexcept
{
    if (p > b)
        return (p - b) + behindPlayhead;
    return std::max (a - p, 0.0);
}

bool Retuner::renderPieces (const PreparedJob& job, const Retuned& base, std::vector<PlannedPiece>& plan,
                            std::vector<Retuned::PiecePtr>& rendered)
{
    RenderPhase phase (job, plan, rendered);
    const auto gate = std::make_shared<Gate>();

    renderNextPiece = [this, &phase] (double bound)
    {
        if (phase.cancel.load())
            return false;
        const int k = nextPiece (phase, std::min (bound, nestedPieceSeconds));
        if (k < 0)
            return false;
        renderPiece (phase, (size_t) k);
        return true;
    };

    // However the phase ends, its pieces are counted done, the gate is
    // closed and no worker is left inside before its data goes.
    struct PhaseEnd
    {
        Retuner& retuner;
        RenderPhase& phase;
        Gate& gate;
        ~PhaseEnd()
        {
            if (! phase.finished())
            {
                phase.cancel = true;
                for (int k; (k = retuner.nextPiece (phase, std::numeric_limits<double>::infinity())) >= 0;)
                    retuner.renderPiece (phase, (size_t) k); // skipped: counted only
            }
            retuner.shareWake.notify_all();
            {
                const std::lock_guard<std::mutex> lock (gate.mutex);
                gate.open = false;
            }
            for (;;)
            {
                {
                    const std::lock_guard<std::mutex> lock (gate.mutex);
                    if (gate.running == 0)
                        break;
                }
                std::this_thread::yield();
            }
            retuner.renderNextPiece = nullptr;
        }
    } phaseEnd { *this, phase, *gate };

    try
    {
        auto& pool = sharedPool();
        for (int i = 0; i < workerCount; ++i)
            pool.addJob ([gate, worker = &phase, retuner = this] { renderWorker (gate, *worker, *retuner); });
    }
    catch (...)
    {
        // Render with the workers queued so far; alone when none runs.
    }

    const double t0 = nowMs();
    double lastPublish = t0;
    while (! phase.finished())
    {
        int32_t running = 0;
        {
            const std::lock_guard<std::mutex> lock (gate->mutex);
            running = gate->running;
        }

        if (running >= workerCount || nowMs() - t0 <= aloneAfterMs)
        {
            phase.doneEvent.wait (80);
        }
        else if (! helpShare())
        {
            const int k = running == 0 ? nextPiece (phase, std::numeric_limits<double>::infinity()) : -1;
            if (k >= 0)
                renderPiece (phase, (size_t) k);
            else
                phase.doneEvent.wait (20);
        }

        {
            const std::lock_guard<std::mutex> lock (jobMutex);
            if (pendingJob != nullptr || mustStop())
                phase.cancel = true;
        }

        progress = phase.list.empty() ? 1.0 : (double) phase.done.load() / (double) phase.list.size();

        if (nowMs() - lastPublish > publishEveryMs)
        {
            const std::lock_guard<std::mutex> lock (phase.resultsMutex);
            publish (PublishKind::partial, base, plan, rendered, phase.samplesPerFrame);
            lastPublish = nowMs();
        }
    }
    return phase.cancel.load();
}

void Retuner::renderWorker (const std::shared_ptr<Gate>& gate, RenderPhase& phase, Retuner& retuner) noexcept
{
    {
        const std::lock_guard<std::mutex> lock (gate->mutex);
        if (! gate->open)
            return;
        ++gate->running;
    }

    try
    {
        while (! phase.finished())
        {
            const int32_t limit = retuner.hostPlaying.load() ? std::max (1, retuner.workerCount / 2) : retuner.workerCount;
            int32_t taken = retuner.activeRenders.load();
            if (taken >= limit || ! retuner.activeRenders.compare_exchange_strong (taken, taken + 1))
            {
                juce::Thread::sleep (2);
                continue;
            }

            bool worked = false;
            {
                const RenderSlot slot (retuner.activeRenders);
                worked = retuner.helpShare();
                if (! worked)
                {
                    if (const int k = retuner.nextPiece (phase, std::numeric_limits<double>::infinity()); k >= 0)
                    {
                        retuner.renderPiece (phase, (size_t) k);
                        worked = true;
                    }
                }
            }
            if (! worked)
            {
                std::unique_lock<std::mutex> lock (retuner.shareMutex);
                retuner.shareWake.wait_for (lock, std::chrono::milliseconds (3));
            }
        }
    }
    catch (...)
    {
        // Leave the phase; the Retuner thread renders what is left.
    }

    const std::lock_guard<std::mutex> lock (gate->mutex);
    --gate->running;
}

int Retuner::nextPiece (RenderPhase& phase, double bound)
{
    const double p = playhead.load();
    const std::lock_guard<std::mutex> lock (phase.claimMutex);
    size_t best = phase.list.size();
    double bestUrgency = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < phase.list.size(); ++i)
    {
        if (phase.claimed[i] != 0)
            continue;
        const auto& piece = phase.plan[phase.list[i]];
        const double u = urgencyOf ((double) piece.start * 0.01, (double) piece.end * 0.01, p);
        if (u < bestUrgency)
        {
            best = i;
            bestUrgency = u;
        }
    }
    if (best == phase.list.size() || ! (bestUrgency < bound))
        return -1;
    phase.claimed[best] = 1;
    return (int) phase.list[best];
}

void Retuner::renderPiece (RenderPhase& phase, size_t k) noexcept
{
    auto& planned = phase.plan[k];
    {
        const PieceSpanScope span ((double) planned.start * 0.01, (double) planned.end * 0.01);
        try
        {
            const auto& job = phase.job;
            const auto& stretched = *job.stretchedMain;
            const auto [s, e] = pieceSampleRange (planned, phase.samplesPerFrame, stretched.size());
            if (! phase.cancel.load() && ! mustStop() && s < e)
            {
                // The piece's series, from the f0 scales to the last
                // channel, reuse what the piece gave back before.
                const voice::retune::WorkingSeriesScope pieceSeries;
                auto piece = std::make_shared<Retuned::Piece>();
                piece->start = s;
                const bool stereo = job.stretchedLeft != nullptr && job.stretchedRight != nullptr
                                 && soundsStereo (*job.stretchedLeft, *job.stretchedRight, s, e, job.sampleRate);

                const PieceChannels channels { job.stretchedMain.get(), job.take.get(), job.stretchedLeft.get(),
                                               job.stretchedRight.get() };
                planned.key = pieceKey (channels, s, e);
                const auto count = (uint64_t) (e - s);
                const auto scales = ScaleCache::find (scaleCache.load(), planned.start, planned.end, planned.sungHz,
                                                      planned.changed, stretched.data() + s, count, job.sampleRate,
                                                      planned.key, &renderFrames);

                // Each channel is sung into the vector the piece keeps.
                const auto sing = [&] (const std::vector<float>& channel, const std::vector<float>& unstretched)
                {
                    std::vector<float> sung;
                    voice::retune::singSpan (sung, channel.data() + s, count, job.sampleRate, planned.sungHz,
                                             planned.targetHz, planned.changed, &planned.formantShift,
                                             &planned.gainDb, scales.get(), job.formantCurve.get(), &renderFrames);
                    toDifference (sung, unstretched, s);
                    return sung;
                };
                if (stereo)
                {
                    piece->left = sing (*job.stretchedLeft, *job.left);
                    piece->right = sing (*job.stretchedRight, *job.right);
                }
                else
                {
                    piece->left = sing (stretched, *job.take);
                }

                const std::lock_guard<std::mutex> lock (phase.resultsMutex);
                phase.rendered[k] = std::move (piece);
            }
        }
        catch (...)
        {
            // The piece stays without a result: players hear the take there.
        }
    }
    phase.done.fetch_add (1);
    phase.doneEvent.signal();
}

void Retuner::shareFrames (size_t count, const std::function<void (size_t)>& frame)
{
    if (count == 0)
        return;

    auto share = std::make_shared<Share>();
    share->remaining = count;
    share->count = count;
    share->frame = &frame;
    share->startSeconds = pieceStartSeconds;
    share->endSeconds = pieceEndSeconds;
    {
        const std::lock_guard<std::mutex> lock (shareMutex);
        shares.push_back (share);
    }
    shareWake.notify_all();

    workShare (*share);
    while (share->remaining.load() > 0)
        std::this_thread::yield(); // helpers finishing their blocks

    {
        const std::lock_guard<std::mutex> lock (shareMutex);
        std::erase (shares, share);
    }
    if (share->failed.load())
        throw std::runtime_error ("a frame of the render failed");
}

void Retuner::workShare (Share& share) noexcept
{
    for (;;)
    {
        if (const double now = nowMs(); now - lastUrgencyCheckMs > urgencyCheckMs)
        {
            lastUrgencyCheckMs = now;
            for (;;)
            {
                const double p = playhead.load();
                const double u = urgencyOf (share.startSeconds, share.endSeconds, p);
                std::shared_ptr<Share> urgent;
                {
                    const std::lock_guard<std::mutex> lock (shareMutex);
                    double best = u;
                    for (const auto& other : shares)
                    {
                        if (other.get() == &share || other->next.load() >= other->count)
                            continue;
                        if (const double v = urgencyOf (other->startSeconds, other->endSeconds, p); v < best)
                        {
                            best = v;
                            urgent = other;
                        }
                    }
                }
                if (urgent != nullptr)
                {
                    workShare (*urgent);
                    continue;
                }
                bool rendered = false;
                try
                {
                    rendered = renderNextPiece && renderNextPiece (u);
                }
                catch (...)
                {
                }
                if (! rendered)
                    break;
            }
        }

        const size_t first = share.next.fetch_add (frameBlock);
        if (first >= share.count)
            return;
        const size_t end = std::min (first + frameBlock, share.count);
        for (size_t i = first; i < end && ! share.failed.load(); ++i)
        {
            if (closing.load())
            {
                share.failed = true; // the Retuner closes: the piece is dropped
                break;
            }
            try
            {
                if (testHooks.frame)
                    testHooks.frame (share.startSeconds);
                (*share.frame) (i);
            }
            catch (...)
            {
                share.failed = true;
            }
        }
        share.remaining.fetch_sub (end - first);
    }
}

bool Retuner::helpShare() noexcept
{
    const double p = playhead.load();
    std::shared_ptr<Share> urgent;
    {
        const std::lock_guard<std::mutex> lock (shareMutex);
        double best = std::numeric_limits<double>::infinity();
        for (const auto& share : shares)
        {
            if (share->next.load() >= share->count)
                continue;
            if (const double u = urgencyOf (share->startSeconds, share->endSeconds, p); u < best)
            {
                best = u;
                urgent = share;
            }
        }
    }
    if (urgent == nullptr)
        return false;
    workShare (*urgent);
    return true;
}
