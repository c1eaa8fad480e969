#pragma once

#include "core/AnalysisResult.h"
#include "core/OneShotJobs.h"

#include <functional>
#include <memory>

/*  The separation row's new decoding of a whole take, in a job of its own
    so that a long take never stalls the window (a three-hour take takes
    seconds to decode).

    Each start supersedes the job before it: only the newest job's result
    is handed on. The job reads only the shared, immutable result it was
    given and makes a copy of its own; that copy crosses to the message
    thread in a posted message that checks this object's token first, so
    nothing arrives after the destructor, which waits for running jobs.
    Whether the track still shows the result the job started from is the
    receiver's check (VelmoraVocalEditor::installRedecoded). Message
    thread, but for the job's own work. */
class RedecodeJobs
{
public:
    RedecodeJobs() = default;
    ~RedecodeJobs();

    /** Decodes from's notes again at separation s in a job; later, on the
        message thread, done runs with the new result (null when it could
        not be decoded) unless another start came meanwhile. Without a
        thread the decoding runs at once, before start returns. Message
        thread. */
    void start (std::shared_ptr<const AnalysisResult> from, double s,
                std::function<void (std::shared_ptr<AnalysisResult> decoded)> done);

    /** The result of a job still running will not be handed on. Message thread. */
    void cancel() noexcept
    {
        ++generation;
        pending = false;
    }

    /** A job's result is still to come. Message thread. */
    bool busy() const noexcept { return pending; }

private:
    OneShotJobs jobs;
    uint64_t generation = 0;
    bool pending = false;
    std::shared_ptr<char> token = std::make_shared<char> (0);

    JUCE_DECLARE_NON_COPYABLE (RedecodeJobs)
};
