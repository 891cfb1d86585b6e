#!/usr/bin/env bash
# A fuzzing campaign: builds the optimised fuzz target (ASan + UBSan) and a
# coverage build, copies both out of the tree (so that the tree can be
# rebuilt while the campaign runs), makes the tool-made seeds, runs libFuzzer
# workers for MINUTES, then merges the corpus, minimises every finding and
# prints line coverage per source file and per subsystem.
#   fuzz/campaign.sh MINUTES [WORKERS] [OUT_DIR] [SEED_DIR...]
# WORKERS defaults to every core; OUT_DIR to $TMPDIR/tiffjfif-campaign.
# SEED_DIRs are folders of seeds from anywhere (public corpora, say), read
# and never written; their files join the tool-made seeds and the tree's.
# Results: OUT_DIR/summary.txt, OUT_DIR/findings (raw), OUT_DIR/minimised,
# OUT_DIR/corpus-min.
#
# A campaign resumes: run again with the same OUT_DIR (after the machine was
# stopped, or the run was killed) and it goes on from the corpus it had,
# for what is left of MINUTES (OUT_DIR/minutes-done counts the minutes
# fuzzed so far, a minute at a time); the summary keeps every run's lines.
# A campaign whose minutes are spent only merges and measures again.
set -euo pipefail
# The whole script is one block, read before it runs: editing or checking out
# the file while a campaign runs cannot change the campaign.
{
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:?usage: campaign.sh MINUTES [WORKERS] [OUT_DIR] [SEED_DIR...]}
workers=${2:-$(nproc)}
out=${3:-${TMPDIR:-/tmp}/tiffjfif-campaign}
shift $(($# < 3 ? $# : 3))
outside=()
for d in "$@"; do
  [ -d "$d" ] || { echo "campaign: no seed folder $d" >&2; exit 2; }
  outside+=("$(cd "$d" && pwd)")
done
build_jobs=${TJ_JOBS:-4}
mkdir -p "$out"/{bin,corpus,findings,minimised,seeds,profile}
out=$(cd "$out" && pwd)
log() { echo "campaign: $*" | tee -a "$out/summary.txt"; }
done_minutes=$(cat "$out/minutes-done" 2>/dev/null || echo 0)
left=$((minutes > done_minutes ? minutes - done_minutes : 0))

# ---- builds -------------------------------------------------------------------------
clang_opts=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTJ_FUZZ=ON -DTJ_TESTS=OFF -DTJ_BENCH=OFF)
fuzz_build=${TJ_FUZZ_BUILD:-$root/build-fuzz-opt}
cov_build=${TJ_COV_BUILD:-$root/build-fuzz-cov}
generator() { [ -f "$1/CMakeCache.txt" ] || echo "-G Ninja"; }
cmake -S "$root" -B "$fuzz_build" $(generator "$fuzz_build") -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${clang_opts[@]}" >/dev/null
cmake --build "$fuzz_build" -j "$build_jobs" --target tj_fuzz_host >/dev/null
# The coverage build keeps the folders in its paths: the report names files
# by them.
prof="-fprofile-instr-generate -fcoverage-mapping"
cmake -S "$root" -B "$cov_build" $(generator "$cov_build") -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${clang_opts[@]}" -DTJ_REPRODUCIBLE=OFF \
  -DCMAKE_C_FLAGS="$prof" -DCMAKE_CXX_FLAGS="$prof" -DCMAKE_EXE_LINKER_FLAGS="$prof" >/dev/null
cmake --build "$cov_build" -j "$build_jobs" --target tj_fuzz_host >/dev/null
# Each copy keeps the build's bin/ and lib/ side by side (the binaries find
# the stand-in host libraries at ../lib).
for b in opt cov; do
  src=$fuzz_build; [ $b = cov ] && src=$cov_build
  rm -rf "${out:?}/$b" && mkdir -p "$out/$b/bin"
  cp "$src/bin/tj_fuzz_host" "$out/$b/bin/"
  cp -r "$src/lib" "$out/$b/lib"
done
fuzz_bin=$out/opt/bin/tj_fuzz_host
cov_bin=$out/cov/bin/tj_fuzz_host
cp "$root/fuzz/tiff_jpeg.dict" "$out/bin/"

# ---- seeds --------------------------------------------------------------------------
"$root/fuzz/make-seeds.sh" "$out/seeds" 2>>"$out/seeds.log"
seeds=("$out/seeds" "$root/fuzz/corpus")
[ -d "$root/tests/regress/inputs" ] && seeds+=("$root/tests/regress/inputs")
seeds+=("${outside[@]}")
# A resumed campaign starts from the corpus it merged last, as well as from
# everything the killed run added to its corpus since.
[ -n "$(ls -A "$out/corpus-min" 2>/dev/null)" ] && seeds+=("$out/corpus-min")

# ---- fuzzing ------------------------------------------------------------------------
log "start $(date -u +%FT%TZ): $left of $minutes min ($done_minutes done before), $workers workers, rev $(git -C "$root" rev-parse --short HEAD), $(ls "$out/corpus" | wc -l) inputs in the corpus, seeds: ${seeds[*]}"
# Inputs up to 1 MiB: large enough for documents of many pages that share
# their data, which the fuzz host's document bound is there to stop.
fuzz_opts=(-dict="$out/bin/tiff_jpeg.dict" -max_len=1048576 -timeout=10 -rss_limit_mb=2048
           -malloc_limit_mb=2048)
if [ "$left" -gt 0 ]; then
  # The minutes fuzzed are written down as they pass, so that a campaign
  # killed at any moment resumes for what is left.
  ( while sleep 60; do echo $(( $(cat "$out/minutes-done" 2>/dev/null || echo 0) + 1 )) >"$out/minutes-done.new" &&
      mv "$out/minutes-done.new" "$out/minutes-done"; done ) &
  ticker=$!
  trap 'kill "$ticker" 2>/dev/null || true' EXIT
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    "$fuzz_bin" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time=$((left * 60)) -artifact_prefix="$out/findings/" "${fuzz_opts[@]}" \
    "$out/corpus" "${seeds[@]}" >>"$out/fuzz.log" 2>&1 || true
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
fi
log "end $(date -u +%FT%TZ), $(cat "$out/minutes-done" 2>/dev/null || echo 0) of $minutes min done"
last=$(grep -E '^#[0-9]+: cov:' "$out/fuzz.log" | tail -1 || true)
log "last status: ${last:-none}"
# Executions of every run of the campaign (the fork mode's count starts
# again with each run).
runs=$(awk '/^#[0-9]+: cov:/ { n = substr($1, 2) + 0; if (n < prev) total += prev; prev = n }
            END { print total + prev }' "$out/fuzz.log")
log "executions: $runs in all"

# ---- corpus merge and findings ------------------------------------------------------------
# The merge reads the last merged corpus (one of the seeds on a resumed
# campaign) before it is replaced.
rm -rf "$out/corpus-min.new" && mkdir -p "$out/corpus-min.new"
"$fuzz_bin" -merge=1 "${fuzz_opts[@]}" "$out/corpus-min.new" "$out/corpus" "${seeds[@]}" \
  >"$out/merge.log" 2>&1 || true
rm -rf "$out/corpus-min" && mv "$out/corpus-min.new" "$out/corpus-min"
log "corpus: $(ls "$out/corpus" | wc -l) inputs; with the seeds merged to $(ls "$out/corpus-min" | wc -l)"
count=0
for f in "$out"/findings/*; do
  [ -f "$f" ] || continue
  count=$((count + 1))
  name=$(basename "$f")
  ASAN_OPTIONS=detect_leaks=1 "$fuzz_bin" -minimize_crash=1 -runs=20000 "${fuzz_opts[@]}" \
    -exact_artifact_path="$out/minimised/$name" "$f" >"$out/minimised/$name.log" 2>&1 || true
  [ -f "$out/minimised/$name" ] || cp "$f" "$out/minimised/$name"
  kind=$(grep -m1 -oE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer): [a-z-]+|runtime error: .*' \
         "$out/minimised/$name.log" || true)
  log "finding $name ($(stat -c %s "$out/minimised/$name") bytes minimised): ${kind:-see log}"
done
log "findings: $count"

# ---- coverage -----------------------------------------------------------------------------
rm -f "$out"/profile/*.profraw
LLVM_PROFILE_FILE="$out/profile/%p.profraw" ASAN_OPTIONS=detect_leaks=0 \
  "$cov_bin" -runs=0 "${fuzz_opts[@]}" "$out/corpus-min" >"$out/cov.log" 2>&1 || true
llvm-profdata merge -sparse "$out"/profile/*.profraw -o "$out/profile/merged.profdata"
llvm-cov report "$cov_bin" -instr-profile="$out/profile/merged.profdata" \
  "$root/src" >"$out/coverage.txt"
{
  echo "line coverage per source file (lines, missed, cover):"
  awk -v root="$root/src/" 'index($1, root) == 1 || $1 ~ /^(filter|host|tiff|strips|jpeg|meta)\// {
         f = $1; sub(root, "", f); printf "  %-28s %6s %6s %7s\n", f, $8, $9, $10 }' "$out/coverage.txt" | sort
  echo "per subsystem:"
  awk -v root="$root/src/" 'index($1, root) == 1 || $1 ~ /^(filter|host|tiff|strips|jpeg|meta)\// {
         f = $1; sub(root, "", f); split(f, p, "/"); lines[p[1]] += $8; missed[p[1]] += $9 }
       END { for (d in lines) printf "  %-8s %6d lines %6.1f%%\n", d, lines[d], 100 * (lines[d] - missed[d]) / lines[d] }' \
    "$out/coverage.txt" | sort
  tail -1 "$out/coverage.txt" | awk '{ printf "  total    %6s lines %7s\n", $8, $10 }'
} | tee -a "$out/summary.txt"
exit 0
}
