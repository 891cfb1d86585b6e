#!/usr/bin/env bash
# A fuzzing campaign: builds the optimised fuzz target (ASan + UBSan) and a
# coverage build, copies both out of the tree (so that the tree can be
# rebuilt while the campaign runs), makes the tool-made seeds, runs libFuzzer
# workers for MINUTES, then merges the corpus, minimises every finding and
# prints line coverage per source file and per subsystem.
#   fuzz/campaign.sh MINUTES [WORKERS] [OUT_DIR]
# WORKERS defaults to every core; OUT_DIR to $TMPDIR/tiffjfif-campaign. An
# existing OUT_DIR/corpus is kept and extended. Results: OUT_DIR/summary.txt,
# OUT_DIR/findings (raw), OUT_DIR/minimised, OUT_DIR/corpus-min.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:?usage: campaign.sh MINUTES [WORKERS] [OUT_DIR]}
workers=${2:-$(nproc)}
out=${3:-${TMPDIR:-/tmp}/tiffjfif-campaign}
build_jobs=${TJ_JOBS:-4}
mkdir -p "$out"/{bin,corpus,findings,minimised,seeds,profile}
out=$(cd "$out" && pwd)
log() { echo "campaign: $*" | tee -a "$out/summary.txt"; }

# ---- builds -------------------------------------------------------------------------
clang_opts=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTJ_FUZZ=ON -DTJ_TESTS=OFF -DTJ_BENCH=OFF)
fuzz_build=${TJ_FUZZ_BUILD:-$root/build-fuzz-opt}
cov_build=${TJ_COV_BUILD:-$root/build-fuzz-cov}
[ -f "$fuzz_build/build.ninja" ] ||
  cmake -S "$root" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang_opts[@]}" >/dev/null
cmake --build "$fuzz_build" -j "$build_jobs" --target tj_fuzz_host >/dev/null
prof="-fprofile-instr-generate -fcoverage-mapping"
[ -f "$cov_build/build.ninja" ] ||
  cmake -S "$root" -B "$cov_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang_opts[@]}" \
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

# ---- fuzzing ------------------------------------------------------------------------
log "start $(date -u +%FT%TZ): $minutes min, $workers workers, rev $(git -C "$root" rev-parse --short HEAD)"
fuzz_opts=(-dict="$out/bin/tiff_jpeg.dict" -max_len=65536 -timeout=10 -rss_limit_mb=2048
           -malloc_limit_mb=2048)
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  "$fuzz_bin" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time=$((minutes * 60)) -artifact_prefix="$out/findings/" "${fuzz_opts[@]}" \
  "$out/corpus" "${seeds[@]}" >"$out/fuzz.log" 2>&1 || true
log "end $(date -u +%FT%TZ)"
last=$(grep -E '^#[0-9]+: cov:' "$out/fuzz.log" | tail -1 || true)
log "last status: ${last:-none}"
log "executions: $(echo "$last" | sed -E 's/^#([0-9]+):.*/\1/')"

# ---- corpus merge and findings ------------------------------------------------------------
rm -rf "$out/corpus-min" && mkdir -p "$out/corpus-min"
"$fuzz_bin" -merge=1 "${fuzz_opts[@]}" "$out/corpus-min" "$out/corpus" "${seeds[@]}" \
  >"$out/merge.log" 2>&1 || true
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
