#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS seconds
# (default 60), starting from seed corpora: those of the data-file readers
# othello-data writes with the data-file writers, those of the person's lines,
# the GTP and NBoard readers, the web API, the test-position reader, the GGF reader
# and the trainer's run files are in fuzz/seeds. Corpora grow in build-fuzz/corpus
# between runs.
# Usage: scripts/fuzz.sh [SECONDS]   (BUILD_JOBS=n: see scripts/jobs.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
seconds="${1:-60}"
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
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOTHELLO_FUZZ=ON \
  -DOTHELLO_TESTS=OFF -DOTHELLO_WERROR="$werror" >/dev/null
# The targets: one per fuzz/NAME_fuzz.cpp, as fuzz/CMakeLists.txt makes them.
targets=()
for src in fuzz/*_fuzz.cpp; do
  name=${src#fuzz/}
  targets+=("${name%_fuzz.cpp}")
done
cmake --build "$dir" -j "$build_jobs" --target othello-data "${targets[@]/#/fuzz_}"

rm -rf "$dir/seeds"
"$dir/othello-data" seeds "$dir/seeds" >/dev/null
cp -r fuzz/seeds/. "$dir/seeds/"
for target in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$target"
  log="$dir/fuzz_$target.log"
  status=0
  "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    "$dir/corpus/$target" "$dir/seeds/$target" >"$log" 2>&1 || status=$?
  echo "fuzz_$target: $(grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$log" | tr -s ' ' | tr '\n' ' ')"
  if ((status != 0)); then
    tail -n 40 "$log" >&2
    echo "fuzz_$target found a failure (the input is in the log: $log)" >&2
    exit 1
  fi
done
