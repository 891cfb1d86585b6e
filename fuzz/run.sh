#!/usr/bin/env bash
# Runs the fuzz target for a fixed number of inputs over its seed corpus
# (fuzz/corpus and the crash regressions in tests/regress/inputs).
#   fuzz/run.sh BUILD_DIR [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
runs=${2:-4000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seeds=("$root/fuzz/corpus")
[ -d "$root/tests/regress/inputs" ] && seeds+=("$root/tests/regress/inputs")
ASAN_OPTIONS=detect_leaks=1 "$build/bin/tj_fuzz_host" -runs="$runs" -seed=1 -max_len=1048576 \
  -rss_limit_mb=2048 -timeout=20 "$work" "${seeds[@]}" 2>&1 | tail -3
