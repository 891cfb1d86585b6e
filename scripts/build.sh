#!/usr/bin/env bash
# Configures and builds one build tree, with warnings as errors:
#   build.sh DIR [cmake options...]
# TJ_JOBS sets the number of parallel compile jobs (default: all cores).
set -euo pipefail
dir=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
# Configuring an existing tree again is quick and applies the options given;
# a new tree uses Ninja, an existing one keeps its generator.
generator=()
[ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$dir" "${generator[@]}" -DTJ_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j "${TJ_JOBS:-$(nproc)}"
