#!/usr/bin/env bash
# Builds and runs every test. With --sanitize: in a separate build directory with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
./scripts/setup.sh --browser
if [[ "${1:-}" == "--sanitize" ]]; then
  dir=build-sanitize
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOTHELLO_SANITIZE=ON -DOTHELLO_WERROR="$werror" >/dev/null
else
  dir=build
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DOTHELLO_WERROR="$werror" >/dev/null
fi
cmake --build "$dir" -j "$build_jobs"
ctest --test-dir "$dir" --output-on-failure -j "$build_jobs"
