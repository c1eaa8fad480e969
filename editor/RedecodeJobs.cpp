/*
 * Runs a take's new decoding on a job thread and posts the result to the message thread, where a
 * generation number drops superseded results and a weak token drops those that arrive after the
 * object is gone.
 */
#include "editor/RedecodeJobs.h"

#include "noteeditor/NoteRedecode.h"

#include <juce_events/juce_events.h>

RedecodeJobs::~RedecodeJobs()
{
    // The token goes before the wait, so a result already posted finds it expired and never calls
    // finish on this object.
    token.reset();
    jobs.waitForAll (30000);
}

void RedecodeJobs::start (std::shared_ptr<const AnalysisResult> from, double s,
                          std::function<void (std::shared_ptr<AnalysisResult> decoded)> done)
{
    const auto mine = ++generation;
    pending = true;
    // Runs on the message thread: hands the result on when this job is still the newest.
    auto finish = [this, mine, done] (std::shared_ptr<AnalysisResult> decoded) {
        if (mine != generation)
            return;
        pending = false;
        done (std::move (decoded));
    };

    const bool launched = jobs.launch ([from, s, finish, alive = std::weak_ptr<char> (token)] {
        auto decoded = noteops::redecoded (*from, s);
        juce::MessageManager::callAsync ([alive, finish, decoded = std::move (decoded)]() mutable {
            if (alive.lock() != nullptr)
                finish (std::move (decoded));
        });
    });
    if (! launched)
        finish (noteops::redecoded (*from, s));
}
