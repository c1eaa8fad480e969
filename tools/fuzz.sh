#!/usr/bin/env bash
# Builds and runs one fuzz program of fuzz/ where the packages and clang are
# installed. Called by tools/dev fuzz (on the host or inside the build root).
#
#   fuzz.sh                 the targets' names
#   fuzz.sh NAME SECONDS    builds velmora_fuzz_NAME and the seed writer with
#                           clang in build-fuzz beside the build folder,
#                           writes the seeds, and fuzzes for SECONDS
#
# The corpus grows in build-fuzz/fuzz-runs/NAME/corpus from the written
# seeds and the committed ones (fuzz/seeds/NAME); an input that crashes,
# leaks, runs out of memory (2 GB) or time is written to
# build-fuzz/fuzz-runs/NAME/findings.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELMORA_BUILD_DIR:-$here/build}-fuzz"
# shellcheck source=jobs.sh
. "$here/tools/jobs.sh"

die() { echo "fuzz.sh: $*" >&2; exit 2; }

target_names() { grep -oE '^    \{ "[a-z-]+", fuzz' "$here/fuzz/FuzzTargets.h" | cut -d'"' -f2; }

if [ $# = 0 ]; then
    target_names
    exit 0
fi
[ $# = 2 ] || die "usage: tools/dev fuzz [NAME SECONDS]"
name="$1" seconds="$2"
target_names | grep -qxF "$name" || die "no fuzz target '$name'; tools/dev fuzz lists them"
case "$seconds" in ''|*[!0-9]*|0) die "SECONDS must be a whole number above 0, not '$seconds'" ;; esac
jobs="$(build_jobs)"

if [ ! -f "$build_dir/build.ninja" ]; then
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    CC=clang CXX=clang++ cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON "${launcher[@]}"
fi
cmake --build "$build_dir" --parallel "$jobs" --target "velmora_fuzz_$name" velmora_fuzz_seeds

run="$build_dir/fuzz-runs/$name"
mkdir -p "$run/corpus" "$run/findings" "$run/tmp"
"$build_dir/fuzz/velmora_fuzz_seeds" "$build_dir/seeds"

# Stacks name their functions through llvm-symbolizer, or binutils' addr2line
# where clang came without it.
symbolizer="$(command -v llvm-symbolizer || command -v addr2line || true)"
symbolize="${symbolizer:+:external_symbolizer_path=$symbolizer:allow_addr2line=1}"
# The programs' scratch folders (one a process; a crash leaves its own) stay in the run's folder.
export TMPDIR="$run/tmp"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1$symbolize"
export LSAN_OPTIONS="suppressions=$here/tools/lsan.supp:print_suppressions=0$symbolize"
export UBSAN_OPTIONS="print_stacktrace=1$symbolize"
echo "fuzz.sh: fuzzing $name for $seconds s; findings go to $run/findings" >&2
corpora=("$run/corpus" "$build_dir/seeds/$name")
[ -d "$here/fuzz/seeds/$name" ] && corpora+=("$here/fuzz/seeds/$name")
status=0
"$build_dir/fuzz/velmora_fuzz_$name" -rss_limit_mb=2048 -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$run/findings/" "${corpora[@]}" || status=$?
if [ $status != 0 ]; then
    echo "fuzz.sh: $name stopped with status $status; the failing input is in $run/findings (keep it under fuzz/regressions/$name)" >&2
fi
exit $status
