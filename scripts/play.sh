#!/usr/bin/env bash
# Builds the program when needed and starts a game from Database/, where the
# data files are found along the program's search paths.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$build_jobs" --target othello >/dev/null
cd Database
exec ../build/othello
