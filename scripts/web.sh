#!/usr/bin/env bash
# Usage: scripts/web.sh [OTHELLO-WEB OPTION...]
# Builds othello-web when needed and starts it on the data files in Database/;
# it prints the address to open. The options go to othello-web: --port N,
# --host ADDRESS, --data-path PATH, --brain FILE, --game-lib FILE, --method N,
# --depth N, --endgame PLY, --move-time MS, --clock-search KIND,
# --without ELEMENT,..., --value-threads N, --verbose (build/othello-web
# --help says more).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
args_check 0 --port= --host= --data-path= --brain= --game-lib= --method= --depth= --endgame= \
  --move-time= --clock-search= --without= --value-threads= --verbose -- "$@"
source scripts/steps.sh
./scripts/setup.sh
steps_build build othello-web othello-web -- -DCMAKE_BUILD_TYPE=Release
exec build/othello-web --chdir Database "$@"
