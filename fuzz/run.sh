#!/usr/bin/env bash
# Builds the fuzz targets with clang, writes their seed corpora and runs each target for a while.
# scripts/test runs it for a few seconds per target when clang is installed.
#
#   bash fuzz/run.sh                 # every target, 180 s each, one after the other
#   bash fuzz/run.sh 600 fuzz_link   # one target (or several), 600 s each
#   FUZZ_JOBS=4 bash fuzz/run.sh     # each target with 4 parallel workers
#
# The build is in build-fuzz/ (MEKORU_BUILD_FUZZ=ON, CC=clang CXX=clang++). A target's working
# corpus grows in build-fuzz/fuzz/work/<target>/, starting from the seeds in
# build-fuzz/fuzz/corpus/<target>/ and the inputs kept in fuzz/regressions/<target>/; an input
# that breaks a rule or crashes is kept as build-fuzz/fuzz/crashes/<target>/crash-<hash>; with
# FUZZ_JOBS the workers' logs are build-fuzz/fuzz/fuzz-<n>.log. Run a kept input again with
#   build-fuzz/fuzz/<target> build-fuzz/fuzz/crashes/<target>/crash-<hash>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-180}"
shift || true
all=(fuzz_image_file fuzz_directory fuzz_card_directory fuzz_card_check fuzz_transfers fuzz_link fuzz_vcard fuzz_settings fuzz_wildcard)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

build="$PWD/build-fuzz"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DMEKORU_BUILD_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_all fuzz_seeds

# The longest input each target reads.
declare -A max_len=(
  [fuzz_image_file]=131400 [fuzz_directory]=32768 [fuzz_card_directory]=32768 [fuzz_card_check]=32768
  [fuzz_transfers]=65546
  [fuzz_link]=65536 [fuzz_vcard]=4096 [fuzz_settings]=4096 [fuzz_wildcard]=512
)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

status=0
for t in "${targets[@]}"; do
  work="$build/fuzz/work/$t"
  crashes="$build/fuzz/crashes/$t"
  mkdir -p "$work" "$crashes"
  echo "== $t for ${seconds}s"
  jobs=()
  [ -n "${FUZZ_JOBS:-}" ] && jobs=(-jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS")
  # Every input the target ever failed on is run first, with the seeds.
  corpora=("$work" "$build/fuzz/corpus/$t")
  [ -d "$PWD/fuzz/regressions/$t" ] && corpora+=("$PWD/fuzz/regressions/$t")
  # From the build directory: libFuzzer's -jobs writes its fuzz-<n>.log files into the working
  # directory.
  if ! (cd "$build/fuzz" && "./$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=120 -rss_limit_mb=4096 \
       -print_final_stats=1 -artifact_prefix="$crashes/" "${jobs[@]}" "${corpora[@]}"); then
    echo "!! $t found a fault; its input is in $crashes/"
    status=1
  fi
done
exit $status
