#!/usr/bin/env bash
# Configures, builds and runs the project where its packages are installed.
# Called by tools/dev (on the host or inside the build root); see there.
set -euo pipefail

mode="${1:-build}"; shift || true
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELMORA_BUILD_DIR:-$here/build}"
config="${VELMORA_BUILD_TYPE:-RelWithDebInfo}"
jobs="$(nproc)"

configure() {
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$config" "${launcher[@]}"
    fi
}

build() {
    configure
    cmake --build "$build_dir" --parallel "$jobs" "$@"
}

program="$build_dir/VelmoraVocal_artefacts/$config/Standalone/Velmora Vocal"

case "$mode" in
    build) build "$@" ;;
    test)
        build
        # Window tests need a display: give them a virtual one when there is none.
        run_ctest=(ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$jobs" "$@")
        if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
            xvfb-run -a -s "-screen 0 1600x1000x24" "${run_ctest[@]}"
        else
            "${run_ctest[@]}"
        fi
        ;;
    run)
        build --target VelmoraVocal_Standalone
        [ -n "${DISPLAY:-}" ] || { echo "dev: no DISPLAY to show the program's window on" >&2; exit 1; }
        exec "$program" "$@"
        ;;
    bench)
        build
        for b in "$build_dir"/bench/velmora_bench_*; do
            [ -x "$b" ] && "$b" "$@"
        done
        ;;
    *) echo "build.sh: unknown mode $mode" >&2; exit 2 ;;
esac
