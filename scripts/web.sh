#!/usr/bin/env bash
# Builds othello-web when needed and starts it on the data files in Database/;
# it prints the address to open. Options go to othello-web (--port N, --host
# ADDRESS, levels and data files: --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$build_jobs" --target othello-web >/dev/null
exec build/othello-web --chdir Database "$@"
