#!/usr/bin/env bash
# Configures, builds and runs the project where its packages are installed.
# Called by tools/dev (on the host or inside the build root); see there.
#
#   build.sh MODE [--sanitize LIST] [ARGS...]
#
# --sanitize (build and test only) builds the tests with the listed
# sanitizers, "address,undefined" or "thread", in a build folder of their
# own beside the normal one (build-asan-ubsan, build-tsan), and runs them
# with options that make any report fail its test.
set -euo pipefail

mode="${1:-build}"; shift || true
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELMORA_BUILD_DIR:-$here/build}"
config="${VELMORA_BUILD_TYPE:-RelWithDebInfo}"
# shellcheck source=jobs.sh
. "$here/tools/jobs.sh"
jobs="$(build_jobs)"

die() { echo "build.sh: $*" >&2; exit 2; }

sanitize=""
case "${1:-}" in
    --sanitize) [ $# -ge 2 ] || die "--sanitize needs a list (address,undefined or thread)"; sanitize="$2"; shift 2 ;;
    --sanitize=*) sanitize="${1#--sanitize=}"; shift ;;
esac

sanitizer_flags=()
build_targets=()
if [ -n "$sanitize" ]; then
    case "$mode" in build|test) ;; *) die "--sanitize goes with build or test" ;; esac
    address=0 undefined=0 thread=0
    IFS=',' read -r -a names <<<"$sanitize"
    for name in "${names[@]}"; do
        case "$name" in
            address) address=1 ;;
            undefined) undefined=1 ;;
            thread) thread=1 ;;
            *) die "unknown sanitizer '$name' (address, undefined, thread)" ;;
        esac
    done
    [ $((address + thread)) -le 1 ] || die "address and thread cannot be combined"
    sanitize="" suffix=""
    [ $address = 1 ] && sanitize+=",address" suffix+="-asan"
    [ $thread = 1 ] && sanitize+=",thread" suffix+="-tsan"
    [ $undefined = 1 ] && sanitize+=",undefined" suffix+="-ubsan"
    sanitize="${sanitize#,}"
    build_dir="$build_dir$suffix"

    # Optimised as the normal build, with frame pointers for whole stacks;
    # an undefined-behaviour report stops the program like any other.
    cflags="-fsanitize=$sanitize -fno-omit-frame-pointer"
    [ $undefined = 1 ] && cflags+=" -fno-sanitize-recover=all"
    sanitizer_flags=(
        -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags"
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitize"
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=$sanitize"
        -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=$sanitize")
    # Only what the tests run: no benchmarks, no standalone program.
    build_targets=(--target velmora_tests velmora_vst3_host_test VelmoraVocalAraTest)

    # A report ends the test process with a failure. The suppression files
    # name only reports from inside system libraries, each with its reason.
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:detect_odr_violation=2"
    export LSAN_OPTIONS="suppressions=$here/tools/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tools/tsan.supp:print_suppressions=0"
fi

configure() {
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$config" "${launcher[@]}" "${sanitizer_flags[@]}"
    fi
}

build() {
    configure
    cmake --build "$build_dir" --parallel "$jobs" "${build_targets[@]}" "$@"
}

program="$build_dir/VelmoraVocal_artefacts/$config/Standalone/Velmora Vocal"

# The program's models folder ("Models" in its data folder). When it holds
# no model at all, the project's own generated models (those the tests
# use) go there, so that a first take gets notes; a file already there is
# never replaced.
install_generated_models() {
    local data="${XDG_DATA_HOME:-}"
    case "$data" in /*) ;; *) data="$HOME/.local/share" ;; esac
    local models="$data/Velmora Vocal/Models" generated="$build_dir/test-models" f
    if compgen -G "$models/*.onnx" >/dev/null; then
        return 0
    fi
    mkdir -p "$models"
    for f in "$generated"/*; do
        [ -f "$f" ] && cp -n "$f" "$models/"
    done
    echo "dev: \"$models\" held no model: it now holds the project's generated test models (README, Getting started)" >&2
}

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
        build --target VelmoraVocal_Standalone velmora_test_models
        [ -n "${DISPLAY:-}" ] || { echo "dev: no DISPLAY to show the program's window on" >&2; exit 1; }
        install_generated_models
        exec "$program" "$@"
        ;;
    install-build)
        build --target VelmoraVocal_Standalone VelmoraVocal_VST3
        ;;
    bench)
        build
        for b in "$build_dir"/bench/velmora_bench_*; do
            [ -x "$b" ] && "$b" "$@"
        done
        ;;
    *) echo "build.sh: unknown mode $mode" >&2; exit 2 ;;
esac
