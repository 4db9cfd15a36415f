#!/usr/bin/env bash
# Usage: scripts/fuzz.sh [SECONDS]   (default 60)
# Builds the libFuzzer targets with clang (in build-fuzz/) and runs each for
# SECONDS seconds, starting from seed corpora: those of the data-file readers
# othello-data writes with the data-file writers, those of the person's lines,
# the GTP and NBoard readers, the web API, the test-position reader, the GGF reader
# and the trainer's run files are in fuzz/seeds. Corpora grow in build-fuzz/corpus
# between runs. The targets run FUZZ_JOBS at a time (default: the build jobs,
# scripts/jobs.sh), each on one core.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
args_check 1 -- "$@"
seconds=${args[0]:-60}
args_whole SECONDS "$seconds" 1 86400
source scripts/steps.sh
fuzz_jobs=${FUZZ_JOBS:-$build_jobs}
args_whole FUZZ_JOBS "$fuzz_jobs" 1 256
./scripts/setup.sh

probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
can_fuzz() {
  command -v clang++ >/dev/null &&
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$probe/probe" 2>/dev/null
}
if ! can_fuzz; then
  ./scripts/apt-install.sh clang libclang-rt-14-dev
  can_fuzz || { echo "fuzz.sh: clang cannot link libFuzzer targets" >&2; exit 1; }
fi

dir=build-fuzz
# The targets: one per fuzz/NAME_fuzz.cpp, as fuzz/CMakeLists.txt makes them.
targets=()
for src in fuzz/*_fuzz.cpp; do
  name=${src#fuzz/}
  targets+=("${name%_fuzz.cpp}")
done
CC=clang CXX=clang++ steps_build "$dir" fuzz othello-data "${targets[@]/#/fuzz_}" -- \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOTHELLO_FUZZ=ON -DOTHELLO_TESTS=OFF

rm -rf "$dir/seeds"
"$dir/othello-data" seeds "$dir/seeds" >/dev/null
cp -r fuzz/seeds/. "$dir/seeds/"
steps_say "running ${#targets[@]} fuzz targets for $seconds s each, $fuzz_jobs at a time"
# fuzz TARGET: one target's run; its log and exit status in $dir.
fuzz() {
  local target=$1 log="$dir/fuzz_$1.log" status=0
  mkdir -p "$dir/corpus/$target"
  "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    "$dir/corpus/$target" "$dir/seeds/$target" >"$log" 2>&1 || status=$?
  echo "$status" >"$log.status"
}
report() {  # report TARGET: its figures, or the failure (exit 1)
  local target=$1 log="$dir/fuzz_$1.log"
  echo "fuzz_$target: $(grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$log" | tr -s ' ' | tr '\n' ' ')"
  if [[ $(cat "$log.status") != 0 ]]; then
    tail -n 40 "$log" >&2
    echo "fuzz_$target found a failure (the input is in the log: $log)" >&2
    exit 1
  fi
}
started=()
for target in "${targets[@]}"; do
  while (($(jobs -pr | wc -l) >= fuzz_jobs)); do wait -n || true; done
  rm -f "$dir/fuzz_$target.log.status"
  fuzz "$target" &
  started+=("$target")
done
wait
for target in "${started[@]}"; do report "$target"; done
