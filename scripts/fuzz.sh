#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them, each for a bounded time, several at
# once; fails when any of them reports a crash, a leak, a timeout, an out-of-memory or a
# sanitizer report.
#
#   scripts/fuzz.sh [-t SECONDS] [-p PARALLEL] [-j FORKS] [-o WORKDIR] [-b BUILDDIR] [-n] [TARGET...]
#
#   -t SECONDS   time per target (default 60)
#   -p PARALLEL  targets run at the same time (default: the number of cores, at most all targets)
#   -j FORKS     libFuzzer worker processes per target (-fork); default 1
#   -o WORKDIR   where each target keeps its corpus, log and crash files, as WORKDIR/<target>/
#                (default BUILDDIR/fuzz-runs); a corpus found there is fuzzed further
#   -b BUILDDIR  the clang build folder (default build-fuzz)
#   -n           do not build (use what BUILDDIR holds)
#   TARGET       huffman_decode lz77_decode block_decode archive_scan archive_restore roundtrip
#                match_search framed_decode (default: all)
#
# Each target starts from its checked-in seeds (fuzz/corpus/<target>) plus what WORKDIR holds.
# A faulting input is saved as WORKDIR/<target>/crash-* (or leak-, timeout-, oom-); reproduce it
# with BUILDDIR/bin/<target>_fuzz <file>, shrink it with -minimize_crash=1, and keep it in
# tests/fuzz_regression_test.cpp. Memory is capped so that a decoder allocating from a header's
# claim, or growing without bound, shows up: no single allocation of 256 MB (-malloc_limit_mb;
# no input of these sizes needs one), and 1024 MB in all (-rss_limit_mb: the sanitizers'
# shadow memory and quarantine count there too).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=60
parallel=0
forks=1
workdir=""
build=build-fuzz
do_build=1
while getopts "t:p:j:o:b:nh" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    p) parallel=$OPTARG ;;
    j) forks=$OPTARG ;;
    o) workdir=$OPTARG ;;
    b) build=$OPTARG ;;
    n) do_build=0 ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

all_targets=(huffman_decode lz77_decode block_decode archive_scan archive_restore roundtrip match_search
  framed_decode)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
[ -n "$workdir" ] || workdir=$build/fuzz-runs
[ "$parallel" -gt 0 ] || parallel=$(nproc)
[ "$parallel" -le ${#targets[@]} ] || parallel=${#targets[@]}

# Longest input per target: the round trips and archives want room for several blocks, the
# Huffman decoder for its interleaved lanes (a few thousand bytes of code data); the
# match search compares with a slow literal scan and cuts its data at 3072 bytes anyway.
max_len_of() {
  case $1 in
    roundtrip | huffman_decode) echo 16384 ;;
    match_search) echo 3100 ;;
    archive_scan | archive_restore | framed_decode) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

if [ $do_build -eq 1 ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCPS_FUZZ=ON -DCPS_BUILD_GUI=OFF -DCPS_BUILD_TESTS=OFF -DCPS_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target cps_fuzzers -j "$(nproc)"
fi

mkdir -p "$workdir"
workdir=$(cd "$workdir" && pwd)

run_target() {
  local t=$1 dir=$workdir/$1
  mkdir -p "$dir/corpus" "$dir/tmp"
  local fork_opt=()
  [ "$forks" -le 1 ] || fork_opt=(-fork="$forks")
  # The archive targets make their temporary trees below TMPDIR: keep them in the run folder.
  TMPDIR=$dir/tmp "$root/$build/bin/${t}_fuzz" "${fork_opt[@]}" \
    -max_total_time="$seconds" -timeout=60 -rss_limit_mb=1024 -malloc_limit_mb=256 \
    -max_len="$(max_len_of "$t")" -print_final_stats=1 -artifact_prefix="$dir/" \
    "$dir/corpus" "$root/fuzz/corpus/$t" >"$dir/log.txt" 2>&1
}

echo "Fuzzing ${#targets[@]} targets for ${seconds} s each, $parallel at a time, in $workdir"
declare -A status
running=0
for t in "${targets[@]}"; do
  if [ ! -x "$build/bin/${t}_fuzz" ]; then
    echo "missing $build/bin/${t}_fuzz" >&2
    exit 1
  fi
  if [ $running -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  (
    if run_target "$t"; then echo 0 >"$workdir/$t/status"; else echo $? >"$workdir/$t/status"; fi
  ) &
  running=$((running + 1))
done
wait || true

failed=0
printf '%-16s %-8s %s\n' target result "last status line"
for t in "${targets[@]}"; do
  dir=$workdir/$t
  rc=$(cat "$dir/status" 2>/dev/null || echo 99)
  line=$(grep -E '(DONE|cov:)' "$dir/log.txt" | tail -1 || true)
  result=ok
  if [ "$rc" != 0 ] || grep -qE '==ERROR|runtime error:|fuzz check failed|^SUMMARY:' "$dir/log.txt"; then
    result=FAILED
    failed=1
  fi
  printf '%-16s %-8s %s\n' "$t" "$result" "$line"
  if [ $result = FAILED ]; then
    grep -E 'ERROR|runtime error:|fuzz check failed|SUMMARY|Test unit written' "$dir/log.txt" |
      head -5 | sed 's/^/    /'
    ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* 2>/dev/null | sed 's/^/    /' || true
  fi
done
exit $failed
