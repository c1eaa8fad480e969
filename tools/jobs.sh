# The number of build jobs. A compiler can take 1.5 GB, so the machine's
# available memory decides: one job for each 1.5 GB of MemAvailable, at
# least one, at most one a core. VELMORA_JOBS, when set, is taken as it is.
# Sourced by build.sh; build_jobs prints the number, the reason on stderr.

# build_jobs [MEMINFO]: MEMINFO defaults to /proc/meminfo.
build_jobs() {
    local meminfo="${1:-/proc/meminfo}" cores available_kb jobs
    if [ -n "${VELMORA_JOBS:-}" ]; then
        case "$VELMORA_JOBS" in
            ''|*[!0-9]*|0) echo "build.sh: VELMORA_JOBS must be a whole number above 0, not '$VELMORA_JOBS'" >&2; return 2 ;;
        esac
        echo "build.sh: $VELMORA_JOBS build jobs (VELMORA_JOBS)" >&2
        echo "$VELMORA_JOBS"
        return 0
    fi
    cores="$(nproc)"
    available_kb="$(awk '$1 == "MemAvailable:" { print $2 }' "$meminfo" 2>/dev/null)"
    if [ -z "$available_kb" ]; then
        echo "build.sh: $cores build jobs (one a core; the available memory is not known)" >&2
        echo "$cores"
        return 0
    fi
    jobs=$((available_kb / (1536 * 1024)))
    [ "$jobs" -ge 1 ] || jobs=1
    [ "$jobs" -le "$cores" ] || jobs=$cores
    echo "build.sh: $jobs build jobs ($((available_kb / 1024)) MB available, $cores cores; VELMORA_JOBS overrides)" >&2
    echo "$jobs"
}
