#!/usr/bin/env bash
# The build's job count follows the available memory: a table of machines.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
. "$here/tools/jobs.sh"
scratch="$(mktemp -d)"; trap 'rm -rf "$scratch"' EXIT
cores="$(nproc)"
failures=0

expect() {  # NAME EXPECTED [MEMINFO-LINE]
    local name="$1" want="$2" line="${3:-}" got
    printf 'MemTotal:       99999999 kB\n%s\n' "$line" >"$scratch/meminfo"
    got="$(build_jobs "$scratch/meminfo" 2>/dev/null)"
    if [ "$got" = "$want" ]; then echo "ok: $name ($got)"; else echo "FAILED: $name: $got, expected $want"; failures=$((failures + 1)); fi
}

unset VELMORA_JOBS
min() { [ "$1" -le "$2" ] && echo "$1" || echo "$2"; }
expect "1 GB available gives one job"       1                    "MemAvailable:    1048576 kB"
expect "no memory available still one job"  1                    "MemAvailable:          0 kB"
expect "3 GB available gives two jobs"      "$(min 2 "$cores")"  "MemAvailable:    3145728 kB"
expect "23 GB available: 15 jobs at most"   "$(min 15 "$cores")" "MemAvailable:   24117248 kB"
expect "1 TB available: one job a core"     "$cores"             "MemAvailable: 1073741824 kB"
expect "unknown memory: one job a core"     "$cores"             ""
VELMORA_JOBS=3 expect "VELMORA_JOBS is taken as it is" 3 "MemAvailable: 1048576 kB"

for bad in 0 -1 two ""; do
    if [ -n "$bad" ] && VELMORA_JOBS="$bad" build_jobs "$scratch/meminfo" >/dev/null 2>&1; then
        echo "FAILED: VELMORA_JOBS='$bad' was accepted"; failures=$((failures + 1))
    else
        echo "ok: VELMORA_JOBS='$bad' refused (or unset)"
    fi
done

# The choice is printed.
message="$(VELMORA_JOBS= build_jobs "$scratch/meminfo" 2>&1 >/dev/null)"
case "$message" in *"build jobs"*) echo "ok: the choice is printed" ;; *) echo "FAILED: no message, got '$message'"; failures=$((failures + 1)) ;; esac

[ $failures = 0 ]
