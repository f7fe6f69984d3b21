#!/usr/bin/env bash
# Runs every libFuzzer target in a folder for a fixed time over its seed inputs
# (tests/fuzz/seeds/<target name without "fuzz_">/), as many side by side as there are
# processors (or $3); the drawing target runs once per SIMD level. Fails when any target
# crashes or reports, showing that target's log.
set -euo pipefail
folder=$1
seconds=$2
jobs=${3:-$(nproc)}
seeds=tests/fuzz/seeds
shopt -s nullglob
# Leaks inside third-party libraries are judged by the same list as in the unit tests. Those
# libraries are built without frame pointers: the fast unwinder stops inside them and may not show
# which library made the call, where the slow one does. The slow one costs an input that allocates
# much (a saved database of two million records) four times its time, so targets run with the fast
# one, and a leak they report is judged by running the leaking input again with the slow one.
export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# The largest single block a target may ask for (libFuzzer's -malloc_limit_mb): a reader that
# allocates for a size its bytes cannot back fails here even where the block's pages are never
# touched. 256 MB is far more than any reader needs for an input of -max_len bytes; a target that
# legitimately needs more is listed with the cap that allows it.
# The movie module lets FFmpeg take one plane of the largest frame the kit shows, 16-bit RGBA
# (src/kit/movie/module/media_input.cpp: 260 MB); movie sound tracks go through the same reader.
declare -A malloc_limit_mb=([fuzz_movie]=264 [fuzz_sound_decoders]=264)
default_malloc_limit_mb=256
# The whole resident size (-rss_limit_mb). Many blocks under the single-block cap add up too: an
# MP4 header claiming ten million samples made FFmpeg's reader index them in blocks of 240 MB and
# less. The movie target settles near 420 MB (most of it the sanitizer's quarantine of freed
# blocks) and that file took it to 570 MB.
declare -A rss_limit_mb=([fuzz_movie]=512)
default_rss_limit_mb=2048

# One target: its own copy of the seeds, its log kept only when it fails. An input that runs
# past -timeout seconds fails its target. The readers' own caps let a few bytes ask for legal but
# large work (a saved database of two million empty records takes about 2.5 s under the
# sanitizers on an idle core); the limit sits far above that, so that a loaded two-core machine
# does not turn such an input into a failure, and still catches a real hang.
# A second argument names the SIMD level (src/kit/cpu_dispatch.h) the target runs capped to, a
# run of its own named after the level.
run_target() {
    local target=$1 level=${2:-} name corpus
    name=$(basename "$target")
    corpus=$(mktemp -d)
    [ -d "$seeds/${name#fuzz_}" ] && cp -r "$seeds/${name#fuzz_}/." "$corpus/"
    name=$name${level:+-$level}
    local status=0 fast=1 started=$SECONDS
    # Each target runs in a folder of its own: what the code under test writes beside itself
    # (the error log, a save) stays out of the tree and out of the other targets' way.
    mkdir "$corpus.cwd"
    # One run with the fast unwinder (1) or the slow one (0), over the inputs given.
    fuzz() {
        local fastUnwind=$1
        shift
        (cd "$corpus.cwd" && { [ -z "$level" ] || export ZOKA_MAX_SIMD="$level"; } &&
            ASAN_OPTIONS="fast_unwind_on_malloc=$fastUnwind${ASAN_OPTIONS:+:$ASAN_OPTIONS}" "$target" \
            -max_len=65536 -timeout=30 \
            -malloc_limit_mb="${malloc_limit_mb[$(basename "$target")]:-$default_malloc_limit_mb}" \
            -rss_limit_mb="${rss_limit_mb[$(basename "$target")]:-$default_rss_limit_mb}" \
            -print_final_stats=0 -artifact_prefix="$corpus-" "$@" 2>"$corpus.log")
    }
    while :; do
        status=0
        fuzz "$fast" -max_total_time="$((seconds - (SECONDS - started)))" "$corpus" || status=$?
        [ "$status" -ne 0 ] && [ "$fast" -eq 1 ] && grep -q 'ERROR: LeakSanitizer' "$corpus.log" || break
        # A leak seen by the fast unwinder: the leaking inputs (or, for one found at the end,
        # the whole corpus) again with the slow one, whose report names the library. Where that
        # passes, the leak was a listed library's, and the rest of the time runs with the slow one.
        local leaks=("$corpus"-leak-*)
        status=0
        if [ "${#leaks[@]}" -gt 0 ]; then fuzz 0 "${leaks[@]}" || status=$?; else fuzz 0 -runs=0 "$corpus" || status=$?; fi
        [ "$status" -eq 0 ] && rm -f "${leaks[@]}" && fast=0 && [ "$((SECONDS - started))" -lt "$seconds" ] || break
    done
    rm -rf "$corpus.cwd"
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$corpus.log"
        echo "fuzzer $name failed; the input that failed is named in the lines above" >&2
        # The report's first lines and the failing input, small ones in base64, are repeated
        # at the end of the run, where a log cut to its tail still shows them.
        {
            echo "$name: exit status $status$([ "$status" -gt 128 ] && echo " (signal $((status - 128)))")"
            grep -m 4 -E 'ERROR:|runtime error|^SUMMARY|deadly signal|timeout after' "$corpus.log" |
                sed "s|^|$name: |" || true
            for input in "$corpus"-*; do
                [ -f "$input" ] || continue
                if [ "$(stat -c %s "$input")" -le 4096 ]; then
                    echo "$name: input $(basename "$input"), base64: $(base64 -w0 "$input")"
                else
                    echo "$name: input $input ($(stat -c %s "$input") bytes)"
                fi
            done
        } >>"$failures"
        return 1
    fi
    echo "== $name (${seconds}s) passed"
    rm -rf "$corpus" "$corpus.log" "$corpus"-*
}

failures=$(mktemp)
trap 'rm -f "$failures"' EXIT
failed=0
running=0
start() {
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
    run_target "$@" &
    running=$((running + 1))
}
# The drawing target compares the kernels of the level it runs at with the plain rules, so it
# runs once per level, as the drawing tests do.
simd_levels="x86-64 avx2 avx512"
for target in "$(cd "$folder" && pwd)"/fuzz_*; do
    [ -x "$target" ] || continue
    if [ "$(basename "$target")" = fuzz_draw ]; then
        for level in $simd_levels; do start "$target" "$level"; done
    else
        start "$target"
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
if [ "$failed" -ne 0 ]; then
    echo "== fuzzers that failed:" >&2
    cat "$failures" >&2
fi
exit "$failed"
