#pragma once

#include "retune/Retuned.h"
#include "retune/Retuner.h"

#include <memory>

/*  What the tests of the processor need of a Retuner whose render thread
    does not render yet: publishing a render as if it had just finished. */
struct RetunerTestAccess
{
    /** Publishes render as the retuner's newest result. Any thread. */
    static void publish (Retuner& retuner, std::shared_ptr<Retuned> render) { retuner.newest.store (std::move (render)); }

    /** Publishes a job's plan as the Retuner thread does. */
    static void publishPlan (Retuner& retuner, PublishKind kind, const Retuned& base, const std::vector<PlannedPiece>& plan,
                             const std::vector<Retuned::PiecePtr>& rendered, double samplesPerFrame)
    {
        retuner.publish (kind, base, plan, rendered, samplesPerFrame);
    }
};
