#!/usr/bin/env bash
# Runs every libFuzzer target in a folder for a fixed time over its seed inputs
# (tests/fuzz/seeds/<target name without "fuzz_">/). Fails on the first crash or report.
set -euo pipefail
folder=$1
seconds=$2
seeds=tests/fuzz/seeds
shopt -s nullglob
for target in "$folder"/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=$(mktemp -d)
    [ -d "$seeds/${name#fuzz_}" ] && cp -r "$seeds/${name#fuzz_}/." "$corpus/"
    echo "== $name (${seconds}s)"
    if ! "$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
            -print_final_stats=0 -artifact_prefix="$corpus-" "$corpus" 2>"$corpus.log"; then
        tail -n 60 "$corpus.log"
        echo "fuzzer $name failed; the input that failed is named in the lines above" >&2
        exit 1
    fi
    rm -rf "$corpus" "$corpus.log" "$corpus"-*
done
