#pragma once

#include <utility>
#include <vector>

struct AnalysisResult;

/*  The map between the edited timeline (where the user placed the notes)
    and the sung timeline (the take as recorded).

    Design notes
    - The knots are (edited, sung) pairs in seconds, rising strictly in
      both coordinates (each step by more than 1e-9 s). Between knots the
      map is linear; before the first and after the last it has slope 1. A
      map with fewer than two knots is the identity.
    - A take without timing edits has an empty map, and `sourceTimes` of it
      is empty: callers then read frame j at sung time j x 0.01 s.
    - Values, pure functions: any thread. */
struct TimeMap
{
    struct Knot
    {
        double edited = 0.0;
        double sung = 0.0;
    };

    std::vector<Knot> knots;

    /** Sung time of an edited time, in seconds. */
    double sungTime (double edited) const noexcept;

    /** Edited time of a sung time, in seconds. */
    double editedTime (double sung) const noexcept;
};

/** The time map of a result's notes: empty when it has no notes, when its
    sung lists do not hold one value per note, or when no note moved by
    more than 1e-6 s. Each note gives a knot at its start and one at its
    end, and the take's end one at (duration, duration). A knot whose
    edited time does not rise past the knot kept before is dropped, and so
    is one whose sung time does not, except a note's start whose sung time
    stands still (within 1e-6 s) at the knot before: it is kept with a sung
    time 2e-9 s above that knot's, so a note moved away from a touching
    neighbour keeps its length and starts where it was placed. */
TimeMap timeMapOf (const AnalysisResult& result);

/** The sung time of each of n frames of edited time (frame j at j x 0.01 s),
    or an empty list when the take has no timing edits. */
std::vector<double> sourceTimes (const AnalysisResult& result, int n);
