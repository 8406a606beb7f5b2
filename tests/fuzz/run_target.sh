#!/bin/sh
# Runs one fuzz target for SECONDS with a fixed seed over its seed corpus and
# dictionary; an input that takes ten seconds counts as a hang. New inputs go
# to WORK/corpus, never into the repository; an input that shows a fault is
# kept as WORK/artifacts/crash-*.
# Usage: run_target.sh BINARY SEEDS DICTIONARY WORK SECONDS [libFuzzer options]
set -eu
binary=$1 seeds=$2 dictionary=$3 work=$4 seconds=$5
shift 5
rm -rf "$work/corpus"
mkdir -p "$work/corpus" "$work/artifacts"
exec "$binary" -seed=1 -max_total_time="$seconds" -timeout=10 -dict="$dictionary" \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$@" "$work/corpus" "$seeds"
