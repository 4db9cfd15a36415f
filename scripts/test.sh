#!/usr/bin/env bash
# Usage: scripts/test.sh [--sanitize]
# Builds and runs every test (in build/, Release). With --sanitize: in
# build-sanitize/, with AddressSanitizer and UndefinedBehaviorSanitizer and the
# assertions on. Installs what the build and the browser test need when it is
# missing. BUILD_JOBS=n sets the build and test jobs (scripts/jobs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
args_check 0 --sanitize -- "$@"
source scripts/steps.sh
./scripts/setup.sh --browser
if [[ $args_options == *" --sanitize "* ]]; then
  dir=build-sanitize
  steps_build "$dir" sanitize all -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOTHELLO_SANITIZE=ON
else
  dir=build
  steps_build "$dir" release all -- -DCMAKE_BUILD_TYPE=Release
fi
steps_say "running the tests of $dir/ with $build_jobs jobs"
ctest --test-dir "$dir" --output-on-failure -j "$build_jobs"
