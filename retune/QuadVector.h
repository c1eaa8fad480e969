#pragma once

#include <cstring>

/*  Vector helpers of the re-singing engine's hot loops.

    Hot loops are compiled twice on x86-64, for AVX2 with fused
    multiply-add (x86-64-v3) and for the baseline, and the loader picks one
    for the processor (VELMORA_VECTOR_CLONES). Neither clone contracts
    multiplies and adds (the build says -ffp-contract=off), so both give
    the same bits, except in a loop marked VELMORA_FUSED: there the AVX2
    clone fuses a * b + c into one rounding and the baseline rounds twice,
    so the two agree to rounding, not bit for bit. Only the harmonic
    model's loops are marked (its fit sums and solver products, the
    harmonic sums, the sine-cosine pass and the small-angle turn); what
    they feed, least-squares fits and the model, is far coarser than a
    rounding.

    Quad holds four doubles: one register with AVX2, two on the baseline.
    Helpers used inside a cloned loop must be always inlined, so that each
    clone gets them in its own instruction set.
    Quads never cross a call that is not inlined, so the baseline's vector
    argument convention never shows; the note GCC gives about it is
    silenced for the rest of the including file. Include this header only
    in .cpp files. */
// The clones are chosen by a resolver that the loader runs before any
// sanitizer runtime is set up; a ThreadSanitizer build would crash in it.
// A build that defines VELMORA_NO_VECTOR_CLONES compiles the baseline only
// (the fuzz build: clang's x86-64-v3 clones under its sanitizers leave the
// standard library's inline functions they call undefined).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && ! defined(__SANITIZE_THREAD__) \
    && ! defined(VELMORA_NO_VECTOR_CLONES)
#define VELMORA_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define VELMORA_VECTOR_CLONES
#endif
#if defined(__GNUC__) && ! defined(__clang__)
#define VELMORA_FUSED __attribute__ ((optimize ("fp-contract=fast")))
#else
#define VELMORA_FUSED
#endif

#pragma GCC diagnostic ignored "-Wpsabi"

namespace voice::retune::quad
{
using Quad = double __attribute__ ((vector_size (32)));

[[gnu::always_inline]] inline Quad load (const double* p)
{
    Quad q;
    std::memcpy (&q, p, sizeof q);
    return q;
}

[[gnu::always_inline]] inline void store (double* p, Quad q) { std::memcpy (p, &q, sizeof q); }

[[gnu::always_inline]] inline Quad splat (double v) { return Quad { v, v, v, v }; }

[[gnu::always_inline]] inline double addLanes (Quad q) { return (q[0] + q[1]) + (q[2] + q[3]); }
} // namespace voice::retune::quad

