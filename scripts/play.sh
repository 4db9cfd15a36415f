#!/usr/bin/env bash
# Usage: scripts/play.sh
# Builds the program when needed and starts a game from Database/, where the
# data files are found along the program's search paths. Type one square per
# line (README.md, "How to play").
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
args_check 0 -- "$@"
source scripts/steps.sh
./scripts/setup.sh
steps_build build othello othello -- -DCMAKE_BUILD_TYPE=Release
cd Database
exec ../build/othello
