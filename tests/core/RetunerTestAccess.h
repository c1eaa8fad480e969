#pragma once

#include "retune/FormantCurve.h"
#include "retune/Retuned.h"
#include "retune/Retuner.h"

#include <functional>
#include <memory>

/*  What the tests need of a Retuner's inside: publishing a render as if a
    job had just finished, the counters of its per-take work, and the seams
    its threads call (set them before the first post). */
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

    /** Called at every stop check of a job's preparation. */
    static void onStopCheck (Retuner& retuner, std::function<void()> hook) { retuner.testHooks.stopCheck = std::move (hook); }

    /** Called before every frame a renderer runs, with the piece's start in
        seconds; a throw fails the frame. */
    static void onFrame (Retuner& retuner, std::function<void (double)> hook) { retuner.testHooks.frame = std::move (hook); }

    /** Called after every publish, on the Retuner thread. */
    static void onPublish (Retuner& retuner, std::function<void (const std::shared_ptr<Retuned>&, PublishKind)> hook)
    {
        retuner.testHooks.published = std::move (hook);
    }

    /** How often each per-take step ran. Any thread. */
    static const TakeCaches::Counts& preparationCounts (const Retuner& retuner) { return retuner.caches.computed; }

    /** The cached formant curve; read only after a publish of the job that made it. */
    static std::shared_ptr<const voice::retune::FormantCurve> formantCurve (const Retuner& retuner)
    {
        return retuner.caches.formantCurve;
    }

    static bool isClosing (const Retuner& retuner) { return retuner.closing.load(); }

    /** Installs traits as the retuner's newest voice traits, as its traits job would. */
    static void setTraits (Retuner& retuner, std::shared_ptr<const Retuner::Traits> traits)
    {
        retuner.traits.store (std::move (traits));
    }
};
