#!/usr/bin/env bash
# Re-singing side by side with a general formant-keeping time stretcher, on
# one core.
#
#   tools/bench-vs-stretcher.sh [CORE]
#
# Builds the re-singing benchmark (Release, in build-bench beside the build
# folder, or VELMORA_BENCH_DIR), writes the benchmark's 60 s of generated
# singing as a WAV file, then runs `rubberband -3 -F -p 1` (its finest
# engine, formants kept, a semitone up) on it and BM_SingSpanThreeVoices,
# alternating on the same core (CORE, default 2) for three rounds, and
# prints the best real-time factor of each and their ratio. rubberband-cli
# is installed into the build environment when it is missing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
core="${1:-${VELMORA_BENCH_CORE:-2}}"
bench_dir="${VELMORA_BENCH_DIR:-$here/build-bench}"
rounds="${VELMORA_BENCH_ROUNDS:-3}"
say() { printf 'bench-vs-stretcher: %s\n' "$*" >&2; }

# shellcheck source=apt-lock.sh
. "$here/tools/apt-lock.sh"

if ! "$here/tools/dev" shell bash -c 'command -v rubberband >/dev/null'; then
    say "installing rubberband-cli in the build environment"
    waiting_for_apt_lock "$here/tools/dev" shell apt-get install -y -qq --no-install-recommends rubberband-cli >/dev/null \
        || { waiting_for_apt_lock "$here/tools/dev" shell apt-get update -qq \
             && waiting_for_apt_lock "$here/tools/dev" shell apt-get install -y -qq --no-install-recommends rubberband-cli >/dev/null; }
fi

say "building the benchmark in $bench_dir"
"$here/tools/dev" shell env VELMORA_BUILD_TYPE=Release VELMORA_BUILD_DIR="$bench_dir" VELMORA_JOBS="${VELMORA_JOBS:-}" \
    tools/build.sh build --target velmora_bench_SingSpan >/dev/null

# The rounds run in one shell of the build environment; every figure is the
# real-time factor of 60 s of singing.
"$here/tools/dev" shell bash -c '
set -euo pipefail
core="$1"; rounds="$2"; bench="$3/bench/velmora_bench_SingSpan"
work="$(mktemp -d)"; trap "rm -rf \"$work\"" EXIT
seconds=60

VELMORA_SINGING_WAV="$work/singing.wav" "$bench" --benchmark_filter="^BM_SingSpanThreeVoices/" \
    --benchmark_min_time=1x >/dev/null 2>&1
[ -s "$work/singing.wav" ] || { echo "bench-vs-stretcher: the singing was not written" >&2; exit 1; }

stretcher() {
    local start end
    start="$(date +%s.%N)"
    taskset -c "$core" rubberband -3 -F -p 1 "$work/singing.wav" "$work/out.wav" >/dev/null 2>&1
    end="$(date +%s.%N)"
    python3 -c "import sys; print(${seconds} / (float(sys.argv[2]) - float(sys.argv[1])))" "$start" "$end"
}

resing() {
    taskset -c "$core" "$bench" --benchmark_filter="^BM_SingSpanThreeVoices/" --benchmark_format=json 2>/dev/null \
        | python3 -c "import json, sys; print(json.load(sys.stdin)[\"benchmarks\"][0][\"realTimeFactor\"])"
}

best_s=0; best_r=0
for round in $(seq 1 "$rounds"); do
    s="$(stretcher)"; r="$(resing)"
    printf "round %d on core %s: rubberband %.1fx real time, re-singing %.1fx real time\n" "$round" "$core" "$s" "$r"
    best_s="$(python3 -c "print(max($best_s, $s))")"
    best_r="$(python3 -c "print(max($best_r, $r))")"
done
printf "rubberband -3 -F -p 1: %.1fx real time (best of %d)\n" "$best_s" "$rounds"
printf "BM_SingSpanThreeVoices: %.1fx real time (best of %d)\n" "$best_r" "$rounds"
printf "ratio: %.2f\n" "$(python3 -c "print($best_r / $best_s)")"
' bench-vs-stretcher "$core" "$rounds" "$bench_dir"
